#pragma once
// Small media files made on the spot for the layer and sound-track tests.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace mt_test {

// A PCM WAV file of interleaved signed 16-bit samples.
inline void WriteWav(const std::string& path, const std::vector<int16_t>& samples, int32_t channels, int32_t rate)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF)); };
    auto u16 = [&](uint16_t v) { out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8)); };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (int16_t s : samples)
        u16(static_cast<uint16_t>(s));
}

// A constant level (a "click" that stays on) of the given length, so that where
// it lies in a track is easy to see after lossy encoding.
inline void WriteLevelWav(const std::string& path, int64_t milliseconds, int16_t level, int32_t channels = 2,
                          int32_t rate = 44100, int64_t halfPeriod = 50)
{
    const int64_t frames = rate * milliseconds / 1000;
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
    // A square wave (441 Hz at 44,100 Hz by default) of the given amplitude
    // survives MP3 encoding well.
    for (int64_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            samples[static_cast<size_t>(i * channels + c)] = ((i / halfPeriod) % 2) ? level : static_cast<int16_t>(-level);
    WriteWav(path, samples, channels, rate);
}

} // namespace mt_test
