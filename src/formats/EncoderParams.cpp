/*
 * Copies an output format's record field by field into the writer parameters, converting the video
 * bit rate and the aspect and channel codes on the way.
 */
#include "formats/EncoderParams.h"

#include <algorithm>
#include <cstdint>

#include "formats/VideoFormat.h"

AVFileParams GetEncoderParams(const CBaseVideoFormat& format)
{
    AVFileParams params;
    params.videoCodec = format.VideoCodecID;
    params.frameRate = format.FrameRate;
    // Multiplied by 1000 in 64 bits and clamped to 0..INT32_MAX, so 2500 gives 2,500,000 and a
    // negative rate gives 0.
    params.videoBitRate = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(format.VideoBitRate) * 1000, 0, INT32_MAX));
    params.width = format.VideoWidth;
    params.height = format.VideoHeight;
    // Aspect codes 1 and 2 pass through; any other value becomes 0.
    params.aspectMode = (format.AspectRatio == 1 || format.AspectRatio == 2) ? format.AspectRatio : 0;
    params.audioCodec = format.AudioCodecID;
    params.audioBitRate = format.AudioBitRate;
    params.sampleRate = format.SampleRate;
    // A channel code of 1 gives 2; any other value gives 1.
    params.channels = format.Channels == 1 ? 2 : 1;
    params.format = format.Extension;
    return params;
}
