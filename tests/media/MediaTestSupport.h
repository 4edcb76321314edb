#pragma once
// Helpers of the media tests: a private temporary folder, pictures and sounds
// made on the spot, and ffprobe's view of a written file (support/Ffprobe.h).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "diagnostics/Log.h"
#include "media/AVFileParams.h"
#include "media/FFImage.h"
#include "media/FFWriter.h"
#include "platform/Bitmap.h"
#include "platform/Utf.h"
#include "support/Ffprobe.h"

namespace media_test {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-media-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A picture whose content moves with the frame number, so that encoders have
// real work and frames differ.
inline platform::Bitmap MakeBitmap(int32_t width, int32_t height, int frame)
{
    platform::Bitmap bitmap(width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>(x / 4 + frame * 4);
            row[3 * x + 1] = static_cast<uint8_t>(y / 3 + frame * 2);
            row[3 * x + 2] = static_cast<uint8_t>(((x / 32) ^ (y / 32)) * 16 + frame);
        }
    }
    return bitmap;
}

// Interleaved signed 16-bit sine samples; the first channel at hz, the others
// an octave higher.
inline std::vector<int16_t> MakeTone(int64_t frames, int32_t channels, int32_t rate, double hz = 440.0,
                                     int64_t offset = 0)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c) {
            const double t = static_cast<double>(i + offset) / rate;
            samples[static_cast<size_t>(i * channels + c)] =
                static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * hz * (c + 1) * t));
        }
    return samples;
}

using test_support::Probe;
using test_support::RunCommand;
using test_support::StreamIndex;
using test_support::StreamValue;

// A picture of one gray level.
inline platform::Bitmap MakeGray(int32_t width, int32_t height, uint8_t level)
{
    platform::Bitmap bitmap(width, height);
    for (int32_t y = 0; y < height; ++y)
        std::fill(bitmap.Row(y), bitmap.Row(y) + 3 * width, level);
    return bitmap;
}

// Writes one picture per level (gray pictures), no sound; returns the file name.
inline std::string WriteGrayMovie(const std::string& path, double frameRate, const std::vector<uint8_t>& levels,
                                  int32_t width = 160, int32_t height = 120)
{
    AVFileParams params;
    params.videoCodec = 13;  // MPEG-4 in AVI
    params.audioCodec = 0;
    params.frameRate = frameRate;
    params.width = width;
    params.height = height;
    params.videoBitRate = 800000;
    params.format = "avi";
    CFFWriter writer;
    if (!writer.Create(params, width, height, path, true, false))
        return {};
    for (uint8_t level : levels) {
        writer.PutBitmap(MakeGray(width, height, level));
        writer.EncodePicture();
    }
    writer.Close();
    return writer.GetFileName();
}

// Mean of the first plane (luma for YUV pictures).
inline double MeanFirstPlane(const CFFImage& image)
{
    const AVFrame* picture = image.GetPicture();
    if (!picture)
        return -1.0;
    double sum = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            sum += picture->data[0][y * picture->linesize[0] + x];
    return sum / (static_cast<double>(image.GetWidth()) * image.GetHeight());
}

// Opens the process log in a private folder for the lifetime of the object and
// gives back what was written to it.
class LogCapture {
public:
    LogCapture() : m_path(m_dir / "log.txt") { OpenLog(m_path); }
    ~LogCapture() { CloseLog(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const
    {
        FILE* f = std::fopen(m_path.c_str(), "rb");
        if (!f)
            return {};
        std::u16string wide;
        int lo;
        while ((lo = std::fgetc(f)) != EOF) {
            const int hi = std::fgetc(f);
            if (hi == EOF)
                break;
            wide.push_back(static_cast<char16_t>(lo | (hi << 8)));
        }
        std::fclose(f);
        return platform::Utf16ToUtf8(wide);
    }
    bool Contains(const std::string& line) const { return Text().find(line) != std::string::npos; }
    size_t Count(const std::string& line) const
    {
        const std::string text = Text();
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }

private:
    TempDir m_dir;
    std::string m_path;
};

// A slide of a real deck: text and pictures on a background, busy enough that
// its frames fill many of a container's data packets (noise on a gradient).
inline platform::Bitmap BusySlide(int32_t width, int32_t height, int slide)
{
    platform::Bitmap bitmap(width, height);
    uint32_t noise = 7u + 31u * static_cast<uint32_t>(slide);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.Row(y);
        for (int32_t x = 0; x < 3 * width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            row[x] = static_cast<uint8_t>((x + 2 * y + 40 * slide) / 4 + (noise & 63));
        }
    }
    return bitmap;
}

} // namespace media_test
