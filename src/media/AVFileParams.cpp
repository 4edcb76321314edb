#include "media/AVFileParams.h"

#include <algorithm>
#include <cstdint>

#include "diagnostics/Log.h"
#include "formats/VideoFormat.h"
#include "media/CodecNames.h"

AVFileParams GetEncoderParams(const CBaseVideoFormat& format)
{
    AVFileParams params;
    params.videoCodec = format.VideoCodecID;
    params.frameRate = format.FrameRate;
    params.videoBitRate = static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(format.VideoBitRate) * 1000, 0, INT32_MAX));
    params.width = format.VideoWidth;
    params.height = format.VideoHeight;
    params.aspectMode = (format.AspectRatio == 1 || format.AspectRatio == 2) ? format.AspectRatio : 0;
    params.audioCodec = format.AudioCodecID;
    params.audioBitRate = format.AudioBitRate;
    params.sampleRate = format.SampleRate;
    params.channels = format.Channels == 1 ? 2 : 1;
    params.format = format.Extension;
    return params;
}

void LogAVFileParams(const AVFileParams& params)
{
    LogTrace("AV file parameters:");
    LogTrace("\tVideo Codec: ID=%d, Name='%s'", params.videoCodec, GetCodecName(params.videoCodec));
    LogTrace("\tVideo Size: %dx%d", params.width, params.height);
    LogTrace("\tVideo Bit Rate: %d", params.videoBitRate);
    LogTrace("\tFrame Rate: %f", params.frameRate);
    LogTrace("\tAudio Codec: ID=%d, Name='%s'", params.audioCodec, GetCodecName(params.audioCodec));
    LogTrace("\tAudio Bit Rate: %d", params.audioBitRate);
    LogTrace("\tSample Rate: %d", params.sampleRate);
    LogTrace("\tChannels %d", params.channels);
    LogTrace("Author: %s", params.author);
    LogTrace("Copyright %s", params.copyright);
}
