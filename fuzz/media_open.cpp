// Opening and reading arbitrary bytes as a media file: Open must fail cleanly
// or the reads must end, whatever the bytes are.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "media/FFReader.h"
#include "media/MediaUtils.h"

namespace {

std::string ScratchFile()
{
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(folder) + "/korvane-fuzz-media-" + std::to_string(getpid());
}

void ReadSome(const std::string& path, const AVFileParams* wanted, int32_t sampleFormat)
{
    CFFReader reader;
    if (reader.Open(path, wanted, sampleFormat) != S_OK)
        return;
    for (int i = 0; i < 30 && reader.ReadVideoFrame(i % 2 == 0); ++i) {
    }
    std::vector<uint8_t> samples(4096 * 8 * 8);
    for (int i = 0; i < 4; ++i)
        reader.ReadAudio(samples.data(), 4096, i == 1);
    reader.GetDuration();
    reader.SeekToStart();
    reader.ReadVideoFrame(false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RegisterMediaLibraries();
    av_log_set_level(AV_LOG_QUIET);
    static const std::string path = ScratchFile();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    ReadSome(path, nullptr, -1);
    AVFileParams wanted;
    wanted.videoCodec = 13;
    wanted.width = 48;
    wanted.height = 32;
    wanted.frameRate = 10.0;
    wanted.sourcePixelFormat = 3;
    wanted.audioCodec = 86017;
    wanted.sampleRate = 22050;
    wanted.channels = 1;
    ReadSome(path, &wanted, 1);
    unlink(path.c_str());
    return 0;
}
