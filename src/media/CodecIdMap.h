#pragma once
// Stored ids (the numbering of the libavcodec 52 / libavutil 50 generation, kept by
// the format catalogue and every AVFileParams) against the ids of the FFmpeg
// libraries in use.
//
// Codec ids, pixel formats and sample formats that the old numbering has no
// number for get a number of their own (kModernCodecBase + today's id, and
// kModernPixelFormatBase + today's format), so that every value survives the
// round trip and never collides with a stored id.
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

constexpr int32_t kModernCodecBase = 0x100000;
constexpr int32_t kModernPixelFormatBase = 1000;

// Stored pixel formats the program itself uses.
constexpr int32_t kPixelFormatYUV420P = 0;
constexpr int32_t kPixelFormatBGR24 = 3;
// Stored sample format of interleaved signed 16-bit samples.
constexpr int32_t kSampleFormatS16 = 1;

// AV_CODEC_ID_NONE for 0 and for ids without a codec in the library in use.
AVCodecID ToAVCodecID(int32_t storedId);
// 0 for AV_CODEC_ID_NONE.
int32_t FromAVCodecID(AVCodecID id);

// AV_PIX_FMT_NONE for -1 and for unknown numbers.
AVPixelFormat ToAVPixelFormat(int32_t storedFormat);
// -1 for AV_PIX_FMT_NONE.
int32_t FromAVPixelFormat(AVPixelFormat format);

// Stored sample formats are interleaved: 0 U8, 1 S16, 2 S32, 3 float, 4 double.
// AV_SAMPLE_FMT_NONE for anything else.
AVSampleFormat ToAVSampleFormat(int32_t storedFormat);
// The stored number of a format's interleaved equivalent (planar float gives 3);
// -1 for AV_SAMPLE_FMT_NONE and formats without one.
int32_t FromAVSampleFormat(AVSampleFormat format);
