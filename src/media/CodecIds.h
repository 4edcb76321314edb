#pragma once
// Codec identifiers as the catalogue stores them and AVFileParams carry them:
// the numbering of the FFmpeg libraries of the libavcodec 52 generation.
// CodecIdMap translates them to today's ids; the writer does so once, when it
// is created.
#include <cstdint>

namespace codec_id {

constexpr int32_t NONE = 0;
constexpr int32_t MPEG1VIDEO = 1;
constexpr int32_t MPEG2VIDEO = 2;
constexpr int32_t H263 = 5;
constexpr int32_t MJPEG = 8;
constexpr int32_t MPEG4 = 13;      // shown as "DIVX"
constexpr int32_t MSMPEG4V2 = 16;
constexpr int32_t MSMPEG4V3 = 17;
constexpr int32_t WMV1 = 18;       // shown as "WMV 7"
constexpr int32_t WMV2 = 19;       // shown as "WMV 8"
constexpr int32_t FLV1 = 22;
constexpr int32_t H264 = 28;
// Codecs younger than that numbering: the media layer's modern base (0x100000)
// plus today's FFmpeg id.
constexpr int32_t VP9 = 0x100000 + 167;

constexpr int32_t PCM_S16LE = 0x10000;
constexpr int32_t MP2 = 0x15000;
constexpr int32_t MP3 = 0x15001;
constexpr int32_t AAC = 0x15002;
constexpr int32_t AC3 = 0x15003;
constexpr int32_t WMAV1 = 0x15007;
constexpr int32_t WMAV2 = 0x15008;
constexpr int32_t OPUS = 0x100000 + 86076;

} // namespace codec_id
