// Tone files and the peak of a recording.
#include "app/ToneFile.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "pulse/WavFileWriter.h"

namespace desktop_test {

std::filesystem::path MakeTone(const std::filesystem::path& path, double seconds)
{
    std::filesystem::create_directories(path.parent_path());
    pulse::CWavFileWriter wav;
    if (!wav.Open(path.string(), 44100, 2))
        return {};
    const int frames = static_cast<int>(seconds * 44100);
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440.0 * i / 44100.0));
        samples[2 * static_cast<size_t>(i)] = v;
        samples[2 * static_cast<size_t>(i) + 1] = v;
    }
    wav.Write(samples.data(), samples.size() * sizeof(int16_t));
    return wav.Close() ? path : std::filesystem::path();
}

int PeakOfWav(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Walk the chunks after "RIFF....WAVE" to "data".
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            int peak = 0;
            const size_t end = std::min(bytes.size(), at + 8 + size);
            for (size_t i = at + 8; i + 1 < end; i += 2) {
                int16_t s = 0;
                std::memcpy(&s, &bytes[i], 2);
                peak = std::max(peak, std::abs(static_cast<int>(s)));
            }
            return peak;
        }
        at += 8 + size;
    }
    return -1;
}

} // namespace desktop_test
