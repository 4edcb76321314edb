// Display names of stored codec ids, encoder names, and the mapping of stored
// ids and formats onto the libraries in use.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/CodecIds.h"
#include "media/CodecIdMap.h"
#include "media/CodecNames.h"

// Ids at the edges of each block: the last named id of a block is followed by NotFound, e.g. 113
// "PCX", then 114.
TEST(CodecNames, EveryBlockAndItsEdges)
{
    const struct {
        int32_t id;
        const char* name;
    } cases[] = {
        {-1, "NotFound"},       {0, "None"},           {3, "MPEG2VIDEO_XVMC"}, {13, "DIVX"},
        {18, "WMV 7"},          {19, "WMV 8"},         {28, "H.264"},          {101, "FFH.264"},
        {113, "PCX"},           {114, "NotFound"},     {65535, "NotFound"},    {65536, "PCM S16LE"},
        {65554, "PCM S16 PLANAR"}, {65555, "NotFound"}, {69632, "ADPCM_IMA_QT"}, {69657, "ADPCM_EA_XAS"},
        {69658, "NotFound"},    {73728, "AMR_NB"},     {73729, "AMR_WB"},      {73730, "NotFound"},
        {77824, "RA_144"},      {77825, "RA_288"},     {81920, "ROQ_DPCM"},    {81923, "SOL_DPCM"},
        {81924, "NotFound"},    {86015, "NotFound"},   {86016, "MP2"},         {86017, "MP3"},
        {86018, "AAC"},         {86019, "AC3"},        {86023, "WMAV1"},       {86024, "WMAV2"},
        {86053, "MUSEPACK8"},   {86054, "NotFound"},   {94208, "DVD_SUBTITLE"}, {94211, "XSUB"},
        {94212, "NotFound"},    {131072, "MPEG2TS"},   {131073, "NotFound"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetCodecName(c.id), c.name) << c.id;
}

// Names are looked up from the library's encoders; MP3 is checked only for a non-empty name.
TEST(CodecNames, EncoderNamesComeFromTheLibrary)
{
    EXPECT_EQ(GetEncoderName(codec_id::MP2), "mp2");
    EXPECT_EQ(GetEncoderName(codec_id::MPEG1VIDEO), "mpeg1video");
    EXPECT_FALSE(GetEncoderName(codec_id::MP3).empty());
    EXPECT_EQ(GetEncoderName(0), "");
    // An id with no entry gives an empty name rather than failing.
    EXPECT_EQ(GetEncoderName(114), "");
    EXPECT_EQ(GetEncoderName(codec_id::MSMPEG4V2 + 0x7fff0000), "");
}

// Every catalogue codec must map to a library id that has an encoder, and must map back to the
// same stored id.
TEST(CodecIdMap, EveryCatalogueCodecHasAnEncoderAndRoundTrips)
{
    const int32_t ids[] = {codec_id::MPEG1VIDEO, codec_id::MPEG2VIDEO, codec_id::H263, codec_id::MJPEG,
                           codec_id::MPEG4, codec_id::MSMPEG4V2, codec_id::MSMPEG4V3, codec_id::WMV1,
                           codec_id::WMV2, codec_id::FLV1, codec_id::H264, codec_id::PCM_S16LE,
                           codec_id::MP2, codec_id::MP3, codec_id::AAC, codec_id::AC3,
                           codec_id::WMAV1, codec_id::WMAV2};
    for (int32_t id : ids) {
        const AVCodecID current = ToAVCodecID(id);
        ASSERT_NE(current, AV_CODEC_ID_NONE) << id;
        EXPECT_NE(avcodec_find_encoder(current), nullptr) << GetCodecName(id);
        EXPECT_EQ(FromAVCodecID(current), id);
    }
    EXPECT_EQ(ToAVCodecID(codec_id::MPEG2VIDEO), AV_CODEC_ID_MPEG2VIDEO);
    EXPECT_EQ(ToAVCodecID(codec_id::H264), AV_CODEC_ID_H264);
    EXPECT_EQ(ToAVCodecID(codec_id::WMAV2), AV_CODEC_ID_WMAV2);
    EXPECT_EQ(ToAVCodecID(0), AV_CODEC_ID_NONE);
    EXPECT_EQ(ToAVCodecID(63), AV_CODEC_ID_NONE);  // XVID: gone from the library
}

// A library codec missing from the stored numbering gets a stored id above kModernCodecBase, named
// from the library, and maps back to the same codec.
TEST(CodecIdMap, CodecsTheOldNumberingLacksKeepANumberOfTheirOwn)
{
    const int32_t stored = FromAVCodecID(AV_CODEC_ID_HEVC);
    EXPECT_GT(stored, kModernCodecBase);
    // Named by today's library, as the old table has no name for them.
    EXPECT_EQ(GetCodecName(stored), "HEVC");
    EXPECT_EQ(GetCodecName(codec_id::VP9), "VP9");
    EXPECT_EQ(GetCodecName(codec_id::OPUS), "OPUS");
    // An id in the modern range that the library does not know is NotFound.
    EXPECT_EQ(GetCodecName(kModernCodecBase + 999999), "NotFound");
    EXPECT_EQ(ToAVCodecID(stored), AV_CODEC_ID_HEVC);
    EXPECT_EQ(FromAVCodecID(AV_CODEC_ID_NONE), 0);
}

// -1 and NONE stand for each other both ways, and P010LE gets a stored number at or above
// kModernPixelFormatBase that maps back to it.
TEST(CodecIdMap, PixelAndSampleFormats)
{
    EXPECT_EQ(ToAVPixelFormat(0), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(ToAVPixelFormat(3), AV_PIX_FMT_BGR24);
    EXPECT_EQ(ToAVPixelFormat(-1), AV_PIX_FMT_NONE);
    EXPECT_EQ(FromAVPixelFormat(AV_PIX_FMT_BGR24), 3);
    EXPECT_EQ(FromAVPixelFormat(AV_PIX_FMT_NONE), -1);
    const int32_t p010 = FromAVPixelFormat(AV_PIX_FMT_P010LE);
    EXPECT_GE(p010, kModernPixelFormatBase);
    EXPECT_EQ(ToAVPixelFormat(p010), AV_PIX_FMT_P010LE);

    EXPECT_EQ(ToAVSampleFormat(1), AV_SAMPLE_FMT_S16);
    EXPECT_EQ(ToAVSampleFormat(3), AV_SAMPLE_FMT_FLT);
    // Stored sample format 5 has no library format.
    EXPECT_EQ(ToAVSampleFormat(5), AV_SAMPLE_FMT_NONE);
    // Planar formats count as their interleaved equivalent.
    EXPECT_EQ(FromAVSampleFormat(AV_SAMPLE_FMT_FLTP), 3);
    EXPECT_EQ(FromAVSampleFormat(AV_SAMPLE_FMT_S16P), 1);
    // S64 has no stored number and gives -1.
    EXPECT_EQ(FromAVSampleFormat(AV_SAMPLE_FMT_S64), -1);
}
