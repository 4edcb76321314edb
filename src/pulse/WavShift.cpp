// Moving the start of a WAV file: see WavShift.h.
#include "pulse/WavShift.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "pulse/WavFileWriter.h"

namespace pulse {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

uint32_t Get32(const unsigned char* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

uint16_t Get16(const unsigned char* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

struct PcmLayout {
    uint32_t rate = 0;
    uint16_t channels = 0;
    long dataOffset = 0;
    uint64_t dataBytes = 0;
};

// Finds the format and the sample data of a 16-bit PCM WAV file.
bool ReadLayout(std::FILE* f, PcmLayout& layout, std::string& error)
{
    unsigned char riff[12];
    if (std::fread(riff, 1, 12, f) != 12 || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        error = "not a WAV file";
        return false;
    }
    bool haveFormat = false;
    for (;;) {
        unsigned char chunk[8];
        if (std::fread(chunk, 1, 8, f) != 8) {
            error = "no sample data";
            return false;
        }
        const uint32_t size = Get32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char format[16];
            if (size < 16 || std::fread(format, 1, 16, f) != 16) {
                error = "damaged format chunk";
                return false;
            }
            if (Get16(format) != 1 || Get16(format + 14) != 16) {
                error = "not 16-bit PCM";
                return false;
            }
            layout.channels = Get16(format + 2);
            layout.rate = Get32(format + 4);
            haveFormat = layout.channels > 0 && layout.rate > 0;
            if (std::fseek(f, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR) != 0)
                return false;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = "sample data before the format";
                return false;
            }
            layout.dataOffset = std::ftell(f);
            std::fseek(f, 0, SEEK_END);
            const long end = std::ftell(f);
            // A file whose writer stopped early has less than its header says.
            layout.dataBytes = std::min<uint64_t>(size, static_cast<uint64_t>(end - layout.dataOffset));
            return true;
        } else if (std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) {
            error = "damaged chunk";
            return false;
        }
    }
}

} // namespace

bool ShiftWavStart(const std::string& path, int64_t shiftMs, std::string& error)
{
    if (shiftMs == 0)
        return true;
    FilePtr in(std::fopen(path.c_str(), "rb"));
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    PcmLayout layout;
    if (!ReadLayout(in.get(), layout, error)) {
        error = path + ": " + error;
        return false;
    }
    const uint64_t frameBytes = static_cast<uint64_t>(layout.channels) * 2;
    const uint64_t shiftAbs = static_cast<uint64_t>(shiftMs < 0 ? -shiftMs : shiftMs);
    const uint64_t shiftBytes = shiftAbs * layout.rate / 1000 * frameBytes;
    const uint64_t cut = shiftMs > 0 ? std::min(shiftBytes, layout.dataBytes - layout.dataBytes % frameBytes) : 0;

    const std::string temporary = path + ".shifting";
    bool ok = true;
    {
        CWavFileWriter out;
        ok = out.Open(temporary, layout.rate, layout.channels);
        if (ok && shiftMs < 0)
            ok = out.WriteSilence(static_cast<size_t>(shiftBytes));
        ok = ok && std::fseek(in.get(), layout.dataOffset + static_cast<long>(cut), SEEK_SET) == 0;
        std::vector<unsigned char> buffer(1 << 16);
        uint64_t left = layout.dataBytes - cut;
        while (ok && left > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
            const size_t got = std::fread(buffer.data(), 1, want, in.get());
            if (got == 0)
                break;
            ok = out.Write(buffer.data(), got);
            left -= got;
        }
        ok = out.Close() && ok;
    }
    in.reset();
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        error = "cannot rewrite " + path;
        return false;
    }
    return true;
}

} // namespace pulse
