#pragma once
// Converts decoded audio to another channel count, sample rate and sample
// format (interleaved output). Filter: length 16, 2^10 phases, no linear
// interpolation, cut-off 0.8.
#include <cstdint>

extern "C" {
#include <libavutil/samplefmt.h>
}

#include "media/FFHandles.h"

class AudioResampler {
public:
    // Highest sample rate taken on either side; the filter bank for rates far
    // beyond any real sound would take minutes and gigabytes to build.
    static constexpr int32_t kMaxSampleRate = 768000;

    AudioResampler() = default;
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    // Input may be planar or interleaved; output is interleaved in outFormat
    // (made interleaved when a planar format is given).
    bool Init(int32_t inChannels, int32_t inRate, AVSampleFormat inFormat, int32_t outChannels, int32_t outRate,
              AVSampleFormat outFormat);

    // Converts inSamples sample frames (one pointer per plane) into out, which
    // holds outCapacity sample frames; null input drains what the filter holds.
    // Returns the sample frames written, or a negative value on error.
    int64_t Convert(const uint8_t* const* in, int64_t inSamples, uint8_t* out, int64_t outCapacity);

    // Sample frames that converting inSamples more can produce at most.
    int64_t GetOutputBound(int64_t inSamples) const;

    // Whether input of this layout, rate and format is what the converter takes.
    bool TakesInput(int32_t channels, int32_t rate, AVSampleFormat format) const
    {
        return m_converter && channels == m_inChannels && rate == m_inRate && format == m_inFormat;
    }

    double GetRatio() const { return m_ratio; }
    int32_t GetOutChannels() const { return m_outChannels; }
    int32_t GetOutRate() const { return m_outRate; }
    AVSampleFormat GetOutFormat() const { return m_outFormat; }

private:
    ff::ResamplerPtr m_converter;
    int32_t m_inChannels = 0;
    int32_t m_inRate = 0;
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    double m_ratio = 1.0;
    int32_t m_outChannels = 0;
    AVSampleFormat m_outFormat = AV_SAMPLE_FMT_NONE;
    int32_t m_outRate = 0;
};
