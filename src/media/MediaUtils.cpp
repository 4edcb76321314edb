#include "media/MediaUtils.h"

#include <filesystem>
#include <mutex>
#include <system_error>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "media/CodecIdMap.h"
#include "platform/StrFormat.h"

int32_t GetBytesPerSample(int32_t sampleFormat)
{
    const AVSampleFormat format = ToAVSampleFormat(sampleFormat);
    if (format == AV_SAMPLE_FMT_NONE)
        return 0;
    return av_get_bytes_per_sample(format);
}

void RegisterMediaLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        avformat_network_init();
    });
}

void SplitExtension(const std::string& path, std::string& base, std::string& extension)
{
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= nameStart) {
        base = path;
        extension.clear();
        return;
    }
    base = path.substr(0, dot);
    extension = path.substr(dot + 1);
}

std::string GetNumberedFileName(const std::string& path)
{
    std::error_code ec;
    if (path.empty() || path.back() == '/' || std::filesystem::is_directory(path, ec))
        return {};
    std::string base, extension;
    SplitExtension(path, base, extension);
    const std::string dotted = extension.empty() ? std::string() : "." + extension;
    for (int n = 1;; ++n) {
        std::string name = StrFormat("%s_%d%s", base, n, dotted);
        if (!std::filesystem::exists(std::filesystem::symlink_status(name, ec)))
            return name;
    }
}
