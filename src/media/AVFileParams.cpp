#include "media/AVFileParams.h"

#include "diagnostics/Log.h"
#include "media/CodecNames.h"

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
