#pragma once
// Sound tracks read back for the assembly tests: decoded samples and the level
// over time, so that where each sound lies can be checked after MP3 encoding.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "media/AVFileParams.h"
#include "media/CodecIdMap.h"
#include "media/FFReader.h"

namespace mt_test {

struct Decoded {
    std::vector<int16_t> samples; // interleaved
    int32_t channels = 0;
    int32_t rate = 0;
    int64_t Frames() const { return channels ? static_cast<int64_t>(samples.size()) / channels : 0; }
    double Milliseconds() const { return rate ? Frames() * 1000.0 / rate : 0; }
    // Mean absolute sample value of [fromMs, toMs).
    double Level(double fromMs, double toMs) const
    {
        const int64_t a = std::max<int64_t>(0, static_cast<int64_t>(fromMs * rate / 1000.0));
        const int64_t b = std::min<int64_t>(Frames(), static_cast<int64_t>(toMs * rate / 1000.0));
        if (b <= a)
            return 0;
        double sum = 0;
        for (int64_t i = a * channels; i < b * channels; ++i)
            sum += std::abs(static_cast<double>(samples[static_cast<size_t>(i)]));
        return sum / static_cast<double>((b - a) * channels);
    }
    // Root mean square of [fromMs, toMs): adds up for sounds of different pitch.
    double Rms(double fromMs, double toMs) const
    {
        const int64_t a = std::max<int64_t>(0, static_cast<int64_t>(fromMs * rate / 1000.0));
        const int64_t b = std::min<int64_t>(Frames(), static_cast<int64_t>(toMs * rate / 1000.0));
        if (b <= a)
            return 0;
        double sum = 0;
        for (int64_t i = a * channels; i < b * channels; ++i)
            sum += static_cast<double>(samples[static_cast<size_t>(i)]) * samples[static_cast<size_t>(i)];
        return std::sqrt(sum / static_cast<double>((b - a) * channels));
    }
    // The first millisecond from fromMs on at which the level over the next 10 ms
    // exceeds threshold; -1 when there is none.
    double Onset(double fromMs, double threshold) const
    {
        for (double t = fromMs; t < Milliseconds(); t += 1.0)
            if (Level(t, t + 10) > threshold)
                return t;
        return -1;
    }
};

inline Decoded Decode(const std::string& path)
{
    Decoded d;
    CFFReader reader;
    if (reader.Open(path, nullptr, kSampleFormatS16) < 0 || !reader.HasAudio())
        return d;
    d.channels = reader.GetChannelsDelivered();
    d.rate = reader.GetDescription().sampleRate;
    std::vector<int16_t> block(static_cast<size_t>(32768 * d.channels));
    while (true) {
        int64_t n = reader.ReadAudio(block.data(), 32768, false);
        if (n <= 0)
            break;
        d.samples.insert(d.samples.end(), block.begin(), block.begin() + n * d.channels);
    }
    return d;
}

// Parameters of a small MP3 track (mono 22,050 Hz keeps the tests quick).
inline AVFileParams TrackParams()
{
    AVFileParams p;
    p.format = "mp3";
    p.videoCodec = 0;
    p.audioCodec = 86017;
    p.sampleRate = 22050;
    p.channels = 1;
    p.audioBitRate = 64000;
    return p;
}

} // namespace mt_test
