/*
 * Release functions behind the owning pointers of FFHandles.h. Each deleter passes the library the
 * address of its own copy of the pointer, so the library's nulling of that copy has no effect
 * outside.
 */
#include "media/FFHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace ff {

void CodecContextDeleter::operator()(AVCodecContext* context) const
{
    avcodec_free_context(&context);
}

void FifoDeleter::operator()(AVFifo* fifo) const
{
    av_fifo_freep2(&fifo);
}

void FrameDeleter::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void PacketDeleter::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

void ScalerDeleter::operator()(SwsContext* scaler) const
{
    sws_freeContext(scaler);
}

void ResamplerDeleter::operator()(SwrContext* resampler) const
{
    swr_free(&resampler);
}

void InputDeleter::operator()(AVFormatContext* container) const
{
    avformat_close_input(&container);
}

void OutputDeleter::operator()(AVFormatContext* container) const
{
    // An output context may have no open file. pb is closed only when the format writes a file,
    // and the context is freed after that.
    if (!container)
        return;
    if (container->oformat && !(container->oformat->flags & AVFMT_NOFILE))
        avio_closep(&container->pb);
    avformat_free_context(container);
}

} // namespace ff
