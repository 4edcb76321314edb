#include "media/CodecNames.h"

#include <array>
#include <cctype>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/CodecIdMap.h"
#include "media/MediaUtils.h"

namespace {

// The ids come in consecutive blocks; each block lists its names in id order.
struct NameBlock {
    int32_t first;
    const std::string_view* names;
    size_t count;
};

constexpr std::string_view kVideo[] = {
    "None", "MPEG1VIDEO", "MPEG2VIDEO", "MPEG2VIDEO_XVMC", "H.261", "H.263", "RV10", "RV20", "MJPEG",
    "MJPEGB", "LJPEG", "SP5X", "JPEGLS", "DIVX", "RAWVIDEO", "MSMPEG4V1", "MSMPEG4V2", "MSMPEG4V3",
    "WMV 7", "WMV 8", "H.263P", "H.263I", "FLV1", "SVQ1", "SVQ3", "DVVIDEO", "HUFFYUV", "CYUV", "H.264",
    "INDEO3", "VP3", "THEORA", "ASV1", "ASV2", "FFV1", "4XM", "VCR1", "CLJR", "MDEC", "ROQ", "INTERPLAY",
    "XAN WC3", "XAN WC4", "RPZA", "CINEPAK", "WS VWA", "MSRLE", "MSVIDEO1", "IDCIN", "8BPS", "SMC",
    "FLIC", "TRUEMOTION1", "VMDVIDEO", "MSZH", "ZLIB", "QTRLE", "SNOW", "TSCC", "ULTI", "QDRAW", "VIXL",
    "QPEG", "XVID", "PNG", "PPM", "BPM", "PGM", "PGMYUV", "PAM", "FFVHUFF", "RV30", "RV40", "VC1",
    "WMV 9", "LOCO", "WNV1", "AASC", "INDEO2", "FRAPS", "TRUEMOTION2", "BMP", "CSCD", "MMVIDEO", "ZMBV",
    "AVS", "SMACKVIDEO", "NUV", "KMVC", "FLASHSV", "CAVS", "JPEG2000", "VMNC", "VP5", "VP6", "VP6F",
    "TARGA", "DSICIN", "TIERTEXSEQVIDEO", "TIFF", "GIF", "FFH.264", "DXA", "DNXHD", "THP", "SGI", "C.93",
    "BETHSOFTVID", "PTX", "TXD", "VP6A", "AMV", "VB", "PCX"};

constexpr std::string_view kPcm[] = {
    "PCM S16LE", "PCM S16BE", "PCM U16LE", "PCM U16BE", "PCM S8", "PCM U8", "PCM MULAW",
    "PCM ALAW", "PCM S32LE", "PCM S32BE", "PCM U32LE", "PCM U32BE", "PCM S24LE", "PCM S24BE",
    "PCM U24LE", "PCM U24BE", "PCM S24DAUD", "PCM ZORK", "PCM S16 PLANAR"};

constexpr std::string_view kAdpcm[] = {
    "ADPCM_IMA_QT", "ADPCM_IMA_WAV", "ADPCM_IMA_DK3", "ADPCM_IMA_DK4", "ADPCM_IMA_WS",
    "ADPCM_IMA_SMJPEG", "ADPCM_MS", "ADPCM_4XM", "ADPCM_XA", "ADPCM_ADX", "ADPCM_EA", "ADPCM_G726",
    "ADPCM_CT", "ADPCM_SWF", "ADPCM_YAMAHA", "ADPCM_SBPRO_4", "ADPCM_SBPRO_3", "ADPCM_SBPRO_2",
    "ADPCM_THP", "ADPCM_IMA_AMV", "ADPCM_EA_R1", "ADPCM_EA_R3", "ADPCM_EA_R2", "ADPCM_IMA_EA_SEAD",
    "ADPCM_IMA_EA_EACS", "ADPCM_EA_XAS"};

constexpr std::string_view kAmr[] = {"AMR_NB", "AMR_WB"};
constexpr std::string_view kRealAudio[] = {"RA_144", "RA_288"};
constexpr std::string_view kDpcm[] = {"ROQ_DPCM", "INTERPLAY_DPCM", "XAN_DPCM", "SOL_DPCM"};

constexpr std::string_view kAudio[] = {
    "MP2", "MP3", "AAC", "AC3", "DTS", "VORBIS", "DVAUDIO", "WMAV1", "WMAV2", "MACE3", "MACE6",
    "VMDAUDIO", "SONIC", "SONIC_LS", "FLAC", "MP3ADU", "MP3ON4", "SHORTEN", "ALAC", "WESTWOOD_SND1",
    "GSM", "QDM2", "COOK", "TRUESPEECH", "TTA", "SMACKAUDIO", "QCELP", "WAVPACK", "DSICINAUDIO", "IMC",
    "MUSEPACK7", "MLP", "GSM_MS", "ATRAC3", "VOXWARE", "APE", "NELLYMOSER", "MUSEPACK8"};

constexpr std::string_view kSubtitle[] = {"DVD_SUBTITLE", "DVB_SUBTITLE", "TEXT", "XSUB"};
constexpr std::string_view kTransport[] = {"MPEG2TS"};

#define KORVANE_BLOCK(first, names) NameBlock{first, names, std::size(names)}
constexpr std::array kBlocks = {
    KORVANE_BLOCK(0, kVideo),          KORVANE_BLOCK(65536, kPcm),   KORVANE_BLOCK(69632, kAdpcm),
    KORVANE_BLOCK(73728, kAmr),        KORVANE_BLOCK(77824, kRealAudio), KORVANE_BLOCK(81920, kDpcm),
    KORVANE_BLOCK(86016, kAudio),      KORVANE_BLOCK(94208, kSubtitle), KORVANE_BLOCK(131072, kTransport),
};
#undef KORVANE_BLOCK

static_assert(std::size(kVideo) == 114 && std::size(kPcm) == 19 && std::size(kAdpcm) == 26 &&
              std::size(kAudio) == 38 && std::size(kSubtitle) == 4);

} // namespace

std::string GetCodecName(int32_t codecId)
{
    // Codecs younger than the stored numbering go by today's library name.
    if (codecId > kModernCodecBase) {
        const AVCodecID id = ToAVCodecID(codecId);
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(id);
        if (!descriptor)
            return "NotFound";
        std::string name = descriptor->name;
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return name;
    }
    for (const NameBlock& block : kBlocks) {
        if (codecId >= block.first && static_cast<int64_t>(codecId) - block.first < static_cast<int64_t>(block.count))
            return std::string(block.names[codecId - block.first]);
    }
    return "NotFound";
}

std::string GetEncoderName(int32_t codecId)
{
    RegisterMediaLibraries();
    const AVCodecID id = ToAVCodecID(codecId);
    if (id == AV_CODEC_ID_NONE)
        return {};
    const AVCodec* encoder = avcodec_find_encoder(id);
    return encoder ? std::string(encoder->name) : std::string();
}
