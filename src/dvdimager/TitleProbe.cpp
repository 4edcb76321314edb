// Title probing through libavformat.
#include "dvdimager/TitleProbe.h"

#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace dvdimager {

namespace {
struct InputClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
} // namespace

std::optional<TitleVideo> ProbeTitle(const std::string& path)
{
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    std::unique_ptr<AVFormatContext, InputClose> input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return std::nullopt;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return std::nullopt;
    const AVStream* stream = input->streams[index];
    TitleVideo video;
    video.width = stream->codecpar->width;
    video.height = stream->codecpar->height;
    if (stream->avg_frame_rate.den > 0)
        video.frameRate = av_q2d(stream->avg_frame_rate);
    else if (stream->r_frame_rate.den > 0)
        video.frameRate = av_q2d(stream->r_frame_rate);
    video.mpeg2 = stream->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO;
    const AVRational sar = stream->codecpar->sample_aspect_ratio;
    video.squarePixels = sar.num == 0 || sar.num == sar.den;
    const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0) {
        video.audioCodec = avcodec_get_name(input->streams[audio]->codecpar->codec_id);
        video.sampleRate = input->streams[audio]->codecpar->sample_rate;
    }
    return video;
}

} // namespace dvdimager
