// The page classes of the output formats and the choice of a format's page.
#include "ui/VideoPageClasses.h"

#include "formats/VideoFormat.h"
#include "media/CodecIds.h"

namespace ui {

using namespace codec_id;

namespace {

const std::vector<int32_t> kBitRates300To1000 = {300, 400, 500, 600, 700, 800, 1000};
const std::vector<int32_t> kMjpegBitRates = {300, 400, 500, 600, 700, 800, 1000, 1600, 2500};
const std::vector<int32_t> kSvcdBitRates = {6000, 7000, 8000, 9000};
const std::vector<std::pair<int32_t, int32_t>> kPocketSizes = {{160, 120}, {320, 180}, {320, 240}, {480, 320},
                                                               {480, 368}, {512, 384}, {640, 480}};

const std::vector<int32_t> kModernBitRates = {1000, 2000, 2500, 3000, 4000, 5000, 6000,
                                              8000, 10000, 12000, 16000, 20000, 30000};
const std::vector<std::pair<int32_t, int32_t>> kModernSizes = {{640, 360},   {854, 480},   {1280, 720},
                                                               {1920, 1080}, {2560, 1440}, {3840, 2160}};
const std::vector<int32_t> kModernFrameRates = {23976, 24000, 25000, 29970, 30000, 50000, 60000};

// The pages that only replace lists: which formats, which class, what they
// offer. One row per page class; the lists are data, not code.
struct ListPageRow {
    std::vector<int32_t> formatIds;
    const char* className;
    VideoPageData data;
};

const std::vector<ListPageRow>& ListPages()
{
    static const std::vector<ListPageRow> rows = {
        {{FORMAT_WMV, FORMAT_ASF}, "CWmvVideoPage", {.videoCodecs = {WMV1, WMV2}, .audioCodecs = {0, WMAV1, WMAV2}}},
        {{FORMAT_MP4},
         "CMp4VideoPage",
         {.videoCodecs = {MPEG4, H264},
          .sizes = {{128, 96},  {128, 160}, {160, 120}, {176, 144}, {192, 240}, {240, 176}, {240, 180},
                    {240, 320}, {320, 176}, {320, 180}, {320, 240}, {352, 240}, {352, 288}, {352, 416},
                    {368, 208}, {416, 176}, {480, 160}, {480, 368}, {480, 480}, {480, 576}, {512, 384},
                    {640, 480}, {720, 480}, {720, 576}, {800, 400}, {800, 600}},
          .audioCodecs = {0, AAC}}},
        {{FORMAT_QUICKTIME}, "CMovVideoPage", {.videoCodecs = {MPEG4, H264}, .audioCodecs = {0, AAC}}},
        {{FORMAT_IPOD},
         "CiPodVideoPage",
         {.videoCodecs = {MPEG4, H264},
          .sizes = {{160, 120}, {176, 144}, {192, 168}, {240, 180}, {320, 240}, {352, 288}, {640, 480}},
          .audioCodecs = {0, AAC}}},
        {{FORMAT_IPHONE},
         "CiPhoneVideoPage",
         {.videoCodecs = {MPEG4, H264}, .sizes = {{320, 192}, {320, 240}, {480, 320}}, .audioCodecs = {0, AAC}}},
        {{FORMAT_POCKET_PC}, "CPPCVideoPage", {.videoCodecs = {WMV1, WMV2}, .sizes = kPocketSizes, .audioCodecs = {0, WMAV1}}},
        {{FORMAT_ZUNE}, "CZuneVideoPage", {.videoCodecs = {WMV1, WMV2}, .sizes = kPocketSizes, .audioCodecs = {0, WMAV1}}},
        {{FORMAT_PSP},
         "CPSPVideoPage",
         {.videoCodecs = {MPEG4, H264},
          .sizes = {{176, 96},  {240, 176}, {320, 176}, {368, 208}, {384, 160}, {400, 192},
                    {416, 176}, {480, 160}, {480, 368}, {512, 384}, {640, 480}},
          .frameRates = {15000, 29970, 30000},
          .audioCodecs = {0, AAC},
          .audioBitRates = {64000, 96000, 128000},
          .sampleRates = {24000}}},
        {{FORMAT_FLV}, "CFlashVideoPage", {.videoCodecs = {FLV1}, .audioCodecs = {0, MP3}}},
        {{FORMAT_SWF},
         "CSwfVideoPage",
         {.videoCodecs = {FLV1},
          .videoBitRates = {300, 400, 500, 600, 700, 800, 1000, 1600},
          .sizes = {{160, 120}, {176, 144}, {192, 168}, {240, 180}, {320, 240}, {640, 480}, {800, 600}},
          .audioCodecs = {0, MP3}}},
        {{FORMAT_3GP},
         "C3GPVideoPage",
         {.videoCodecs = {H263, MPEG4},
          .videoBitRates = kBitRates300To1000,
          .sizes = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}},
          .frameRates = {2000, 3000, 5000, 1000, 12000, 15000, 20000, 25000},
          .audioCodecs = {0, AAC},
          .audioBitRates = {32000, 48000, 64000, 96000, 128000},
          .sampleRates = {8000, 22050, 24000, 32000, 44100, 48000}}},
        {{FORMAT_YOUTUBE},
         "CYouTubeVideoPage",
         {.videoCodecs = {MPEG4, H264},
          .videoBitRates = {300, 400, 500, 600, 700, 800, 1000, 2500, 3200, 5000},
          .sizes = {{480, 360}, {640, 480}, {640, 360}, {720, 480}, {1280, 720}}}},
        {{FORMAT_MPEG2_STANDARD},
         "CMpeg2stdPage",
         {.videoCodecs = {MPEG2VIDEO}, .frameRates = {23976, 24000, 25000, 29970, 30000}, .audioCodecs = {0, MP2, AC3}}},
        // The outputs added after the first nineteen: H.264 or VP9 at today's
        // sizes and rates.
        {{FORMAT_MP4_HD720, FORMAT_MP4_HD1080, FORMAT_MP4_UHD},
         "CModernVideoPage",
         {.videoCodecs = {H264},
          .videoBitRates = kModernBitRates,
          .sizes = kModernSizes,
          .frameRates = kModernFrameRates,
          .audioCodecs = {0, AAC},
          .audioBitRates = {96000, 128000, 160000, 192000, 256000, 320000},
          .sampleRates = {44100, 48000}}},
        // Opus takes 48 kHz.
        {{FORMAT_WEBM},
         "CModernVideoPage",
         {.videoCodecs = {VP9},
          .videoBitRates = kModernBitRates,
          .sizes = kModernSizes,
          .frameRates = kModernFrameRates,
          .audioCodecs = {0, OPUS},
          .audioBitRates = {64000, 96000, 128000, 160000, 192000, 256000},
          .sampleRates = {48000}}},
    };
    return rows;
}

const ListPageRow* FindListPage(int32_t formatId)
{
    for (const ListPageRow& row : ListPages())
        for (int32_t id : row.formatIds)
            if (id == formatId)
                return &row;
    return nullptr;
}

} // namespace

// --- AVI: MJPEG narrows the bit rates ---

CAviVideoPage::CAviVideoPage(CBaseVideoFormat* format)
    : CDefaultVideoPage(format, {.videoCodecs = {MSMPEG4V2, MSMPEG4V3, MPEG4, MJPEG}})
{
}

void CAviVideoPage::FillVideoBitRates()
{
    const CPageList& codecs = List(VL_VIDEO_CODEC);
    const int32_t codec = codecs.Selected() >= 0 ? codecs.SelectedValueOrFirst(0) : (m_format ? m_format->VideoCodecID : 0);
    if (codec == MJPEG)
        FillVideoBitRateValues(kMjpegBitRates);
    else
        CDefaultVideoPage::FillVideoBitRates();
}

void CAviVideoPage::OnSelChange(VideoList list, int index)
{
    CDefaultVideoPage::OnSelChange(list, index);
    if (list == VL_VIDEO_CODEC) {
        ExchangeValues(true);
        FillVideoBitRates();
        ExchangeValues(false);
    }
}

// --- MPEG-1 and the MPEG family ---

CMpeg1VideoPage::CMpeg1VideoPage(CBaseVideoFormat* format, VideoPageData data)
    : CDefaultVideoPage(format, data.videoCodecs.empty()
                                    ? VideoPageData{.videoCodecs = {MPEG1VIDEO},
                                                    .videoBitRates = {1150},
                                                    .frameRates = {25000, 29970},
                                                    .audioCodecs = {0, MP2},
                                                    .audioBitRates = {224000},
                                                    .sampleRates = {44100}}
                                    : std::move(data))
{
}

void CMpeg1VideoPage::FillAllLists()
{
    FillVideoCodecs();
    FillVideoBitRates();
    FillFrameRates();
    FillAspectRatios();
    FillAudioCodecs();
    FillAudioBitRates();
    FillSampleRates();
    FillAudioChannels();
    FillTVStandards();
    FillVideoStandards();
}

void CMpeg1VideoPage::FillTVStandards()
{
    CPageList& l = List(VL_TV_STANDARD);
    l.Clear();
    l.Add("NTSC", 0);
    l.Add("PAL", 1);
    l.Add("SECAME", 2);
}

void CMpeg1VideoPage::FillVideoStandards()
{
    CPageList& l = List(VL_VIDEO_STANDARD);
    l.Clear();
    l.Add("Standard VCD", 0);
    l.Add("High Resolution VCD", 1);
}

void CMpeg1VideoPage::FillVideoSizes()
{
    const bool ntsc = m_tvStandard == 0;
    const bool high = m_videoStandard == 1;
    FillSizeValues({ntsc ? (high ? std::pair{704, 480} : std::pair{352, 240})
                         : (high ? std::pair{704, 576} : std::pair{352, 288})});
}

bool CMpeg1VideoPage::ExchangeValues(bool toFormat)
{
    if (!m_format)
        return CDefaultVideoPage::ExchangeValues(toFormat);
    auto* mpeg = dynamic_cast<CMpegVideoFormat*>(m_format);
    if (toFormat) {
        if (mpeg) {
            if (List(VL_TV_STANDARD).Selected() >= 0)
                mpeg->TVStandard = List(VL_TV_STANDARD).SelectedValueOrFirst(mpeg->TVStandard);
            if (List(VL_VIDEO_STANDARD).Selected() >= 0)
                mpeg->VideoStandard = List(VL_VIDEO_STANDARD).SelectedValueOrFirst(mpeg->VideoStandard);
        }
        return CDefaultVideoPage::ExchangeValues(true);
    }
    m_tvStandard = mpeg ? mpeg->TVStandard : 0;
    m_videoStandard = mpeg ? mpeg->VideoStandard : 0;
    FillVideoSizes();
    List(VL_SIZE).Select(0);
    List(VL_TV_STANDARD).SelectByItemData(m_tvStandard);
    List(VL_VIDEO_STANDARD).SelectByItemData(m_videoStandard);
    return CDefaultVideoPage::ExchangeValues(false);
}

void CMpeg1VideoPage::OnSelChange(VideoList list, int index)
{
    CDefaultVideoPage::OnSelChange(list, index);
    if (list == VL_TV_STANDARD || list == VL_VIDEO_STANDARD) {
        ExchangeValues(true);
        ExchangeValues(false);  // refills the sizes for the new standards
    }
}

CMpeg2VideoPage::CMpeg2VideoPage(CBaseVideoFormat* format)
    : CMpeg1VideoPage(format, {.videoCodecs = {MPEG2VIDEO},
                               .videoBitRates = kSvcdBitRates,
                               .frameRates = {25000, 29970},
                               .audioCodecs = {0, MP2},
                               .audioBitRates = {224000},
                               .sampleRates = {44100}})
{
}

void CMpeg2VideoPage::FillVideoSizes() { FillSizeValues({{640, 480}}); }

void CMpeg2VideoPage::FillVideoStandards()
{
    CPageList& l = List(VL_VIDEO_STANDARD);
    l.Clear();
    l.Add("Standard SVCD", 0);
    l.Add("High Resolution SVCD", 1);
}

CMpegForDVDVideoPage::CMpegForDVDVideoPage(CBaseVideoFormat* format)
    : CMpeg1VideoPage(format, {.videoCodecs = {MPEG2VIDEO},
                               .videoBitRates = kSvcdBitRates,
                               .audioCodecs = {MP2, AC3},
                               .sampleRates = {44100, 48000}})
{
}

void CMpegForDVDVideoPage::FillTVStandards()
{
    CPageList& l = List(VL_TV_STANDARD);
    l.Clear();
    l.Add("NTSC", 0);
    l.Add("PAL", 1);
}

void CMpegForDVDVideoPage::FillVideoStandards()
{
    CPageList& l = List(VL_VIDEO_STANDARD);
    l.Clear();
    l.Add("Standard DVD", 2);
}

void CMpegForDVDVideoPage::FillVideoSizes()
{
    FillSizeValues({m_tvStandard == 0 ? std::pair{720, 480} : std::pair{720, 576}});
}

void CMpegForDVDVideoPage::FillFrameRates() { FillFrameRateValues({m_tvStandard == 0 ? 29970 : 25000}); }

void CMpegForDVDVideoPage::FillAudioBitRates()
{
    const CPageList& codecs = List(VL_AUDIO_CODEC);
    const int32_t codec =
        codecs.Selected() >= 0 ? codecs.SelectedValueOrFirst(0) : (m_format ? m_format->AudioCodecID : 0);
    if (codec == AC3)
        FillAudioBitRateValues({224000, 448000});
    else
        FillAudioBitRateValues({224000});
}

bool CMpegForDVDVideoPage::ExchangeValues(bool toFormat)
{
    if (!toFormat && m_format) {
        auto* mpeg = dynamic_cast<CMpegVideoFormat*>(m_format);
        m_tvStandard = mpeg ? mpeg->TVStandard : 0;
        FillVideoStandards();
        FillFrameRates();
        List(VL_FRAME_RATE).Select(0);
    }
    return CMpeg1VideoPage::ExchangeValues(toFormat);
}

void CMpegForDVDVideoPage::OnSelChange(VideoList list, int index)
{
    CMpeg1VideoPage::OnSelChange(list, index);
    if (list == VL_AUDIO_CODEC) {
        ExchangeValues(true);
        FillAudioBitRates();
        ExchangeValues(false);
    }
}

std::unique_ptr<CDefaultVideoPage> CreateVideoPage(CBaseVideoFormat& format)
{
    switch (format.FormatID) {
    case FORMAT_AVI: return std::make_unique<CAviVideoPage>(&format);
    case FORMAT_MPEG1: return std::make_unique<CMpeg1VideoPage>(&format);
    case FORMAT_MPEG2_VCD: return std::make_unique<CMpeg2VideoPage>(&format);
    case FORMAT_MPEG2_DVD:
    case FORMAT_CREATE_DVD: return std::make_unique<CMpegForDVDVideoPage>(&format);
    default: break;
    }
    const ListPageRow* row = FindListPage(format.FormatID);
    if (!row)
        return nullptr;
    return std::make_unique<CListVideoPage>(row->className, &format, row->data);
}

} // namespace ui
