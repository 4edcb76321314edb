#include "media/Mux.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <strings.h>

#include "diagnostics/Log.h"
#include "media/CodecIds.h"
#include "media/CodecNames.h"
#include "media/FFHandles.h"
#include "media/FFRedirector.h"
#include "media/MediaUtils.h"

HRESULT GetMediaStreams(MediaStreamsInfo& info, const std::string& file)
{
    RegisterMediaLibraries();
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, file.c_str(), nullptr, nullptr) != 0)
        return E_FAIL;
    const ff::InputPtr context(opened);
    if (avformat_find_stream_info(context.get(), nullptr) < 0) {
        LogTrace("Could not find stream info");
        return S_OK;
    }
    info.duration = context->duration == AV_NOPTS_VALUE || context->duration < 0 ? 0 : context->duration / 1000;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* codec = stream->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
            info.audioStream = static_cast<int32_t>(i);
            info.sampleRate = codec->sample_rate;
        } else if (codec->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            info.videoStream = static_cast<int32_t>(i);
            const AVRational rate = stream->r_frame_rate;
            info.frameRate = rate.den ? rate.num / rate.den : 0;
        } else {
            continue;
        }
        if (info.duration == 0 && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            info.duration = av_rescale_q(stream->duration, stream->time_base, AVRational {1, 1000});
    }
    return S_OK;
}

namespace {

bool EqualsNoCaseAscii(const std::string& a, const char* b)
{
    return ::strcasecmp(a.c_str(), b) == 0;
}

} // namespace

std::vector<std::string> BuildMuxerArguments(const std::string& videoFile, const std::string& audioFile,
                                             const std::string& outputFile, int32_t videoStream, int32_t audioStream,
                                             const AVFileParams& params)
{
    // The outputs added after the first nineteen carry their picture as it was
    // encoded: only the sound is encoded here, and an MP4 keeps its index in front.
    const bool modern = (params.videoCodec == codec_id::H264 && EqualsNoCaseAscii(params.format, "mp4")) ||
                        params.videoCodec == codec_id::VP9;
    if (modern) {
        std::vector<std::string> args = {"ffmpeg", "-i", audioFile, "-i", videoFile,
                                         "-map", StrFormat("1:%d", videoStream), "-map", StrFormat("0:%d", audioStream),
                                         "-vcodec", "copy", "-acodec", GetEncoderName(params.audioCodec),
                                         "-ab", StrFormat("%d", params.audioBitRate),
                                         "-ac", StrFormat("%d", params.channels),
                                         "-ar", StrFormat("%d", params.sampleRate)};
        if (params.videoCodec == codec_id::H264) {
            args.push_back("-movflags");
            args.push_back("+faststart");
        }
        args.push_back(outputFile);
        return args;
    }
    return {"ffmpeg",
            "-i", audioFile,
            "-i", videoFile,
            "-map", StrFormat("1:%d", videoStream),
            "-map", StrFormat("0:%d", audioStream),
            "-vcodec", GetEncoderName(params.videoCodec),
            "-acodec", GetEncoderName(params.audioCodec),
            "-vb", StrFormat("%d", params.videoBitRate),
            "-ab", StrFormat("%d", params.audioBitRate),
            "-ac", StrFormat("%d", params.channels),
            "-ar", StrFormat("%d", params.sampleRate),
            outputFile};
}

int64_t GetMuxProgressRange(int64_t videoDuration, int64_t audioDuration)
{
    return audioDuration != 0 && audioDuration < videoDuration ? audioDuration : videoDuration;
}

HRESULT Mux(const std::string& videoFile, CProgressHandler* progress, const std::string& audioFile,
            const std::string& outputFile, const AVFileParams& params)
{
    LogScopeTimer timer("Muxing: '%s' and '%s' into %s", videoFile, audioFile, outputFile);
    LogAVFileParams(params);

    MediaStreamsInfo video;
    MediaStreamsInfo audio;
    if (GetMediaStreams(video, videoFile) < 0 || video.videoStream < 0 || GetMediaStreams(audio, audioFile) < 0 ||
        audio.audioStream < 0) {
        LogTrace("Failed to get info for '%s'", videoFile);
        return E_FAIL;
    }
    const int64_t range = GetMuxProgressRange(video.duration, audio.duration);
    const auto args = BuildMuxerArguments(videoFile, audioFile, outputFile, video.videoStream, audio.audioStream, params);
    // The command line as the muxer gets it; the arguments themselves are handed
    // over one by one, so no name is ever split or interpreted.
    LogTrace("%s", platform::JoinCommandLine(args));

    CFFRedirector redirector(progress);
    return redirector.RunMuxer(args, range, true);
}
