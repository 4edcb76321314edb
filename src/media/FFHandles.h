#pragma once
// Owned FFmpeg objects: std::unique_ptr with the library's own release function
// as deleter. The deleters are defined out of line, so a header can hold these
// pointers on the forward-declared FFmpeg types.
#include <memory>

struct AVCodecContext;
struct AVFifo;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace ff {

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const;
};
struct FifoDeleter {
    void operator()(AVFifo* fifo) const;
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const;
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const;
};
struct ScalerDeleter {
    void operator()(SwsContext* scaler) const;
};
struct ResamplerDeleter {
    void operator()(SwrContext* resampler) const;
};
// A container opened for reading (avformat_open_input).
struct InputDeleter {
    void operator()(AVFormatContext* container) const;
};
// A container allocated for writing: its file is closed (when the format has
// one) and the context freed. No trailer is written.
struct OutputDeleter {
    void operator()(AVFormatContext* container) const;
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FifoPtr = std::unique_ptr<AVFifo, FifoDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

} // namespace ff
