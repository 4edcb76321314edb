#include "media/Mux.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <strings.h>
#include <unistd.h>

#include <cstdio>

#include "diagnostics/Log.h"
#include "media/CodecIds.h"
#include "media/CodecNames.h"
#include "media/FFHandles.h"
#include "media/FFRedirector.h"
#include "media/MediaUtils.h"
#include "platform/NoCase.h"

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

std::vector<std::string> BuildMuxerArguments(const std::string& videoFile, const std::string& audioFile,
                                             const std::string& outputFile, int32_t videoStream, int32_t audioStream,
                                             const AVFileParams& params)
{
    // The outputs added after the first nineteen carry their picture as it was
    // encoded: only the sound is encoded here, and an MP4 keeps its index in front.
    const bool modern = (params.videoCodec == codec_id::H264 && platform::EqualsNoCase(params.format, "mp4")) ||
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

TextTrackSupport GetTextTrackSupport(const std::string& extension)
{
    TextTrackSupport support;
    if (platform::EqualsNoCase(extension, "mp4") || platform::EqualsNoCase(extension, "mov") ||
        platform::EqualsNoCase(extension, "3gp")) {
        support.subtitleCodec = "mov_text";
        // The 3GP muxer writes no chapters.
        support.chapters = !platform::EqualsNoCase(extension, "3gp");
    } else if (platform::EqualsNoCase(extension, "webm")) {
        support.subtitleCodec = "webvtt";
        support.chapters = true;
    }
    return support;
}

void AddTextTrackArguments(std::vector<std::string>& args, const MuxTextTracks& tracks)
{
    if (!tracks.Any() || args.size() < 2)
        return;
    int inputs = 0;
    size_t afterInputs = 1;
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-i") {
            ++inputs;
            afterInputs = i + 2;
        }
    std::vector<std::string> more, options;
    if (!tracks.subtitleFile.empty()) {
        more.insert(more.end(), {"-i", tracks.subtitleFile});
        options.insert(options.end(), {"-map", StrFormat("%d:0", inputs), "-scodec", tracks.subtitleCodec});
        ++inputs;
    }
    if (!tracks.chaptersFile.empty()) {
        more.insert(more.end(), {"-f", "ffmetadata", "-i", tracks.chaptersFile});
        options.insert(options.end(), {"-map_chapters", StrFormat("%d", inputs)});
        ++inputs;
    }
    args.insert(args.end() - 1, options.begin(), options.end());
    args.insert(args.begin() + static_cast<std::ptrdiff_t>(afterInputs), more.begin(), more.end());
}

HRESULT AddTextTracksToFile(const std::string& file, const MuxTextTracks& tracks, CProgressHandler* progress)
{
    if (!tracks.Any())
        return S_OK;
    MediaStreamsInfo info;
    if (GetMediaStreams(info, file) < 0) {
        LogTrace("Failed to get info for '%s'", file);
        return E_FAIL;
    }
    const auto dot = file.find_last_of('.');
    const std::string temporary = file.substr(0, dot) + ".text-tracks" + (dot == std::string::npos ? "" : file.substr(dot));
    std::vector<std::string> args = {"ffmpeg", "-i", file, "-map", "0", "-c", "copy"};
    if (platform::EqualsNoCase(file.substr(dot + 1), "mp4"))
        args.insert(args.end(), {"-movflags", "+faststart"});
    args.push_back(temporary);
    AddTextTrackArguments(args, tracks);
    LogTrace("%s", platform::JoinCommandLine(args));
    CFFRedirector redirector(progress);
    const HRESULT hr = redirector.RunMuxer(args, info.duration, true);
    if (FAILED(hr) || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return FAILED(hr) ? hr : E_FAIL;
    }
    return S_OK;
}

int64_t GetMuxProgressRange(int64_t videoDuration, int64_t audioDuration)
{
    return audioDuration != 0 && audioDuration < videoDuration ? audioDuration : videoDuration;
}

HRESULT Mux(const std::string& videoFile, CProgressHandler* progress, const std::string& audioFile,
            const std::string& outputFile, const AVFileParams& params, const MuxTextTracks* tracks)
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
    auto args = BuildMuxerArguments(videoFile, audioFile, outputFile, video.videoStream, audio.audioStream, params);
    if (tracks)
        AddTextTrackArguments(args, *tracks);
    // The command line as the muxer gets it; the arguments themselves are handed
    // over one by one, so no name is ever split or interpreted.
    LogTrace("%s", platform::JoinCommandLine(args));

    CFFRedirector redirector(progress);
    return redirector.RunMuxer(args, range, true);
}
