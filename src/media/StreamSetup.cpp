// Setting up the writer's container and streams (see StreamSetup.h).
#include "media/StreamSetup.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "diagnostics/Log.h"
#include "media/CodecIds.h"
#include "media/CodecNames.h"
#include "media/EncoderTuning.h"
#include "media/FrameRate.h"
#include "platform/NoCase.h"

namespace media {
namespace {

// Rounds a positive value up to the next multiple: RoundUp(100, 16) is 112, and 64 stays 64.
int32_t RoundUp(int32_t value, int32_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// Latin-1-free metadata: the text cut to at most maxBytes without splitting a
// UTF-8 character.
std::string CutUtf8(const std::string& text, size_t maxBytes)
{
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so when the first byte left out is
    // one, the cut moves back onto that character's lead byte and the whole character is dropped:
    // for "aé" (é stored as C3 A9) and maxBytes 2, text[2] is A9, end moves to 1, and the result
    // is "a".
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

bool FormatIs(const AVFileParams& params, const char* name)
{
    return platform::EqualsNoCase(params.format, name);
}

const AVOutputFormat* ChooseOutputFormat(const AVFileParams& params, AVCodecID video, AVCodecID audio,
                                         const std::string& path)
{
    // The video codec alone decides for MPEG-2 (DVD or VOB program stream), the WMV codecs (ASF)
    // and H.264; for any other video codec, AAC audio means 3GP, and otherwise the path's
    // extension picks the format.
    switch (video) {
    case AV_CODEC_ID_MPEG2VIDEO:
        return av_guess_format(FormatIs(params, "dvd") ? "dvd" : "vob", nullptr, nullptr);
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
        return av_guess_format("asf", nullptr, nullptr);
    case AV_CODEC_ID_H264:
        // Every H.264 output but one named ".mp4" is a bare stream.
        return av_guess_format(FormatIs(params, "mp4") ? "mp4" : "h264", nullptr, nullptr);
    default:
        if (audio == AV_CODEC_ID_AAC)
            return av_guess_format("3gp", nullptr, nullptr);
        return av_guess_format(nullptr, path.c_str(), nullptr);
    }
}

bool IsModernContainer(const AVOutputFormat* format)
{
    return format && (std::strcmp(format->name, "mp4") == 0 || std::strcmp(format->name, "webm") == 0);
}

bool RefusesSoundBeforeZero(const AVOutputFormat* format)
{
    return std::strcmp(format->name, "flv") == 0 || std::strcmp(format->name, "asf") == 0;
}

OpenedStream AddVideoStream(AVFormatContext* container, const AVOutputFormat* format, const AVFileParams& params,
                            AVCodecID id)
{
    OpenedStream opened;
    // The stream is added to the container before the encoder is opened, so any failure after that
    // leaves the stream in the container while the returned stream stays null.
    const AVCodec* codec = id != AV_CODEC_ID_NONE ? avcodec_find_encoder(id) : nullptr;
    if (!codec) {
        LogTrace("\tpVideoCodec not found: CodecID=%d, Codec='%s'", params.videoCodec, GetCodecName(params.videoCodec));
        return opened;
    }
    AVStream* stream = avformat_new_stream(container, nullptr);
    if (!stream) {
        LogTrace("Could not allocate video stream");
        return opened;
    }
    opened.encoder.reset(avcodec_alloc_context3(codec));
    if (!opened.encoder) {
        LogTrace("Could not allocate video stream");
        return opened;
    }
    AVCodecContext* enc = opened.encoder.get();
    enc->codec_id = id;
    enc->bit_rate = params.videoBitRate;
    enc->width = params.width;
    enc->height = params.height;

    const AVRational rate = FrameRateToRational(params.frameRate);
    enc->framerate = rate;
    // The time base is one frame long (25 frames per second gives 1/25), so a frame's timestamp in
    // it is its frame number; the muxer may still change the stream's base when the header is
    // written.
    enc->time_base = av_inv_q(rate);
    stream->time_base = enc->time_base;
    stream->avg_frame_rate = rate;

    const bool dvd = FormatIs(params, "dvd");
    if (dvd) {
        // DVD output gets a fixed mux rate of 10080000, 2048-byte packets and a 6000000 container
        // bit rate; these go on the container, not on the encoder.
        av_opt_set_int(container->priv_data, "muxrate", 10080000, AV_OPT_SEARCH_CHILDREN);
        container->packet_size = 2048;
        container->bit_rate = 6000000;
    }

    // Sample aspect ratio = display aspect * height / width.
    int displayNum = 0, displayDen = 0;
    // Mode 2 asks for 16:9 and mode 1 for 4:3; mode 0 gives 16:9 only for DVD pictures stored
    // wider than 4:3 (3·width > 4·height, in 64 bits), and otherwise no ratio is set here.
    if (params.aspectMode == 2 ||
        (params.aspectMode == 0 && dvd && 3 * static_cast<int64_t>(params.width) > 4 * static_cast<int64_t>(params.height))) {
        displayNum = 16;
        displayDen = 9;
    } else if (params.aspectMode == 1) {
        displayNum = 4;
        displayDen = 3;
    }
    if (displayNum && params.width > 0 && params.height > 0) {
        // Reduced with both terms at most 255: 720x576 shown at 16:9 gives 16·576 / (9·720) =
        // 9216/6480 = 64/45.
        av_reduce(&enc->sample_aspect_ratio.num, &enc->sample_aspect_ratio.den,
                  static_cast<int64_t>(displayNum) * params.height, static_cast<int64_t>(displayDen) * params.width,
                  255);
    }
    stream->sample_aspect_ratio = enc->sample_aspect_ratio;

    ApplyEncoderTuning(FindEncoderTuning(id, IsModernContainer(format)), enc, params.frameRate);

    // Containers that need global headers get them in the encoder's extradata; for the others,
    // LOCAL_HEADER asks the encoder to put its headers at each key frame instead.
    if (format->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    else
        enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;

    // The encoder's first listed pixel format, or YUV420P when it lists none.
    enc->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    // As many threads as the encoder can use, as the ffmpeg program does.
    enc->thread_count = 0;
    if (avcodec_open2(enc, codec, nullptr) < 0) {
        LogTrace("\tCould not open video codec");
        return opened;
    }
    // Taken after opening, so the stream's parameters include what the encoder filled in when it
    // opened, such as extradata.
    if (avcodec_parameters_from_context(stream->codecpar, enc) < 0) {
        LogTrace("\tCould not open video codec");
        return opened;
    }
    // The encoder's buffer model (VBV size, rates) tells program-stream muxers
    // how much room each picture needs.
    for (int i = 0; i < enc->nb_coded_side_data; ++i) {
        const AVPacketSideData& side = enc->coded_side_data[i];
        // An entry whose room cannot be allocated is skipped; the stream is still returned.
        uint8_t* data = av_stream_new_side_data(stream, side.type, side.size);
        if (data)
            std::memcpy(data, side.data, side.size);
    }
    opened.stream = stream;
    return opened;
}

OpenedStream AddAudioStream(AVFormatContext* container, const AVOutputFormat* format, const AVFileParams& params,
                            AVCodecID id)
{
    OpenedStream opened;
    const AVCodec* codec = id != AV_CODEC_ID_NONE ? avcodec_find_encoder(id) : nullptr;
    if (!codec) {
        LogTrace("pAudioCodec not found: CodecID=%d, Codec='%s'", params.audioCodec, GetCodecName(params.audioCodec));
        return opened;
    }
    AVStream* stream = avformat_new_stream(container, nullptr);
    if (!stream) {
        LogTrace("Could not allocate audio stream");
        return opened;
    }
    opened.encoder.reset(avcodec_alloc_context3(codec));
    if (!opened.encoder) {
        LogTrace("Could not allocate audio stream");
        return opened;
    }
    AVCodecContext* enc = opened.encoder.get();
    enc->codec_id = id;

    const int32_t channels = params.channels;
    const int32_t rate = params.sampleRate;
    // One to eight channels and a positive rate, else a null stream.
    if (channels <= 0 || channels > 8 || rate <= 0) {
        LogTrace("could not open audio codec");
        return opened;
    }
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->sample_rate = rate;
    // Capped at 6 bits per sample and channel: stereo at 44100 Hz allows at most 529200 bits per
    // second.
    enc->bit_rate = std::min<int64_t>(params.audioBitRate, 6LL * channels * rate);
    enc->time_base = AVRational{1, rate};
    enc->sample_aspect_ratio = AVRational{0, 1};
    stream->sample_aspect_ratio = AVRational{0, 1};

    // Signed 16-bit when the encoder takes it, else its first own format; the
    // samples are converted on the way in.
    enc->sample_fmt = AV_SAMPLE_FMT_S16;
    if (codec->sample_fmts) {
        enc->sample_fmt = codec->sample_fmts[0];
        // S16 wins wherever it sits in the encoder's list; the first listed format stays only when
        // S16 is absent.
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_S16)
                enc->sample_fmt = AV_SAMPLE_FMT_S16;
    }

    if (format->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    if (avcodec_open2(enc, codec, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, enc) < 0) {
        LogTrace("could not open audio codec");
        return opened;
    }
    // One tick per sample, copied from the encoder after it opened.
    stream->time_base = enc->time_base;
    opened.stream = stream;
    return opened;
}

void SetFileMetadata(AVFormatContext* container, const AVFileParams& params)
{
    av_dict_set(&container->metadata, "author", CutUtf8(params.author, 511).c_str(), 0);
    av_dict_set(&container->metadata, "copyright", CutUtf8(params.copyright, 511).c_str(), 0);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The local year at writing time; when the local time cannot be had, no year is stored.
    if (localtime_r(&now, &local))
        av_dict_set_int(&container->metadata, "year", local.tm_year + 1900, 0);
}

ff::FramePtr AllocPicture(AVPixelFormat format, int32_t width, int32_t height)
{
    ff::FramePtr frame(av_frame_alloc());
    if (!frame)
        return nullptr;
    frame->format = format;
    // Planes are allocated at the size rounded up to 16 (100x50 gets 112x64) and the whole padded
    // area is blackened; the frame then reports the real size, leaving the padding black.
    frame->width = RoundUp(width, 16);
    frame->height = RoundUp(height, 16);
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    // av_image_fill_black takes ptrdiff_t line sizes while the frame stores int, so they are
    // copied across.
    ptrdiff_t linesizes[4];
    for (int i = 0; i < 4; ++i)
        linesizes[i] = frame->linesize[i];
    av_image_fill_black(frame->data, linesizes, format, AVCOL_RANGE_MPEG, frame->width, frame->height);
    frame->width = width;
    frame->height = height;
    return frame;
}

ff::ScalerPtr MakeScaler(AVPixelFormat sourceFormat, int32_t sourceWidth, int32_t sourceHeight,
                         AVPixelFormat format, int32_t width, int32_t height)
{
    ff::ScalerPtr scaler(sws_alloc_context());
    if (!scaler)
        return nullptr;
    SwsContext* s = scaler.get();
    // Configured through the scaler's options first and only then initialised; a failed
    // initialisation releases it and returns null.
    av_opt_set_int(s, "srcw", sourceWidth, 0);
    av_opt_set_int(s, "srch", sourceHeight, 0);
    av_opt_set_int(s, "src_format", sourceFormat, 0);
    av_opt_set_int(s, "dstw", width, 0);
    av_opt_set_int(s, "dsth", height, 0);
    av_opt_set_int(s, "dst_format", format, 0);
    av_opt_set_int(s, "sws_flags", SWS_BICUBIC, 0);
    // One thread: the conversion is short next to encoding, and slice
    // threads lose more to waiting than they gain on a busy machine.
    av_opt_set_int(s, "threads", 1, 0);
    if (sws_init_context(s, nullptr, nullptr) < 0)
        return nullptr;
    return scaler;
}

} // namespace media
