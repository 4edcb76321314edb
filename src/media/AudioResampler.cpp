#include "media/AudioResampler.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

AudioResampler::~AudioResampler() = default;

bool AudioResampler::Init(int32_t inChannels, int32_t inRate, AVSampleFormat inFormat, int32_t outChannels,
                          int32_t outRate, AVSampleFormat outFormat)
{
    m_converter.reset();
    if (inChannels <= 0 || outChannels <= 0 || inRate <= 0 || outRate <= 0 || inFormat == AV_SAMPLE_FMT_NONE ||
        outFormat == AV_SAMPLE_FMT_NONE || inChannels > 64 || outChannels > 64 || inRate > kMaxSampleRate ||
        outRate > kMaxSampleRate)
        return false;
    outFormat = av_get_packed_sample_fmt(outFormat);
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* converter = nullptr;
    int ret = swr_alloc_set_opts2(&converter, &outLayout, outFormat, outRate, &inLayout, inFormat, inRate, 0,
                                  nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    m_converter.reset(converter);
    if (ret < 0 || !converter)
        return false;
    av_opt_set_int(converter, "filter_size", 16, 0);
    av_opt_set_int(converter, "phase_shift", 10, 0);
    av_opt_set_int(converter, "linear_interp", 0, 0);
    av_opt_set_double(converter, "cutoff", 0.8, 0);
    if (swr_init(converter) < 0) {
        m_converter.reset();
        return false;
    }
    m_inChannels = inChannels;
    m_inRate = inRate;
    m_inFormat = inFormat;
    m_outChannels = outChannels;
    m_outRate = outRate;
    m_outFormat = outFormat;
    m_ratio = static_cast<double>(outRate) / inRate;
    return true;
}

int64_t AudioResampler::GetOutputBound(int64_t inSamples) const
{
    if (!m_converter)
        return 0;
    return swr_get_out_samples(m_converter.get(), static_cast<int>(std::min<int64_t>(inSamples, INT_MAX / 4)));
}

int64_t AudioResampler::Convert(const uint8_t* const* in, int64_t inSamples, uint8_t* out, int64_t outCapacity)
{
    if (!m_converter || !out || outCapacity <= 0)
        return -1;
    uint8_t* outPlanes[1] = {out};
    return swr_convert(m_converter.get(), outPlanes, static_cast<int>(std::min<int64_t>(outCapacity, INT_MAX)),
                       const_cast<const uint8_t**>(in), in ? static_cast<int>(std::min<int64_t>(inSamples, INT_MAX)) : 0);
}
