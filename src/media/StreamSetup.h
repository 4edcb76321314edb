#pragma once
// Setting up a media file's container and streams for the writer: which
// container the parameters get, the video and audio encoders opened on their
// streams (with each encoder's tuning), the file's metadata, and the pictures
// the video encoder takes.
#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

#include "media/AVFileParams.h"
#include "media/FFHandles.h"

struct AVFormatContext;
struct AVOutputFormat;
struct AVStream;

namespace media {

// Whether the parameters' format is the named one (ASCII, any case).
bool FormatIs(const AVFileParams& params, const char* name);

// The container for the parameters' codecs (path: for its extension when
// nothing else decides); null when none fits.
const AVOutputFormat* ChooseOutputFormat(const AVFileParams& params, AVCodecID video, AVCodecID audio,
                                         const std::string& path);
// The outputs added after the first nineteen: H.264 in MP4, VP9 in WebM.
bool IsModernContainer(const AVOutputFormat* format);
// FLV and ASF refuse a packet that starts before zero (the first picture),
// and their packets must come in time order across the streams.
bool RefusesSoundBeforeZero(const AVOutputFormat* format);

// A stream of the container and its opened encoder; stream null on failure
// (the reason is logged; the encoder may be left for the caller to release).
struct OpenedStream {
    AVStream* stream = nullptr;
    ff::CodecContextPtr encoder;
};
// The video stream: size, rate, aspect, the encoder's tuning, the DVD
// container's mux rate.
OpenedStream AddVideoStream(AVFormatContext* container, const AVOutputFormat* format, const AVFileParams& params,
                            AVCodecID codec);
// The audio stream: signed 16-bit samples when the encoder takes them.
OpenedStream AddAudioStream(AVFormatContext* container, const AVOutputFormat* format, const AVFileParams& params,
                            AVCodecID codec);

// Author, copyright (cut to 511 bytes) and this year.
void SetFileMetadata(AVFormatContext* container, const AVFileParams& params);

// A picture of the given format whose planes cover the size rounded up to 16 in
// both directions, filled black.
ff::FramePtr AllocPicture(AVPixelFormat format, int32_t width, int32_t height);
// The converter from source pictures to the encoder's; null when it cannot be made.
ff::ScalerPtr MakeScaler(AVPixelFormat sourceFormat, int32_t sourceWidth, int32_t sourceHeight,
                         AVPixelFormat format, int32_t width, int32_t height);

} // namespace media
