// The page classes of the output formats and the choice of a format's page
// by the page class its row names.
#include "ui/VideoPageClasses.h"

#include <string_view>

#include "formats/FormatRows.h"
#include "formats/VideoFormat.h"
#include "media/CodecIds.h"

namespace ui {

using namespace codec_id;

namespace {

const std::vector<int32_t> kMjpegBitRates = {300, 400, 500, 600, 700, 800, 1000, 1600, 2500};

} // namespace

// --- AVI: MJPEG narrows the bit rates ---

CAviVideoPage::CAviVideoPage(CBaseVideoFormat* format, VideoPageData data) : CDefaultVideoPage(format, std::move(data))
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
    : CDefaultVideoPage(format, std::move(data))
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

CMpeg2VideoPage::CMpeg2VideoPage(CBaseVideoFormat* format, VideoPageData data)
    : CMpeg1VideoPage(format, std::move(data))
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

CMpegForDVDVideoPage::CMpegForDVDVideoPage(CBaseVideoFormat* format, VideoPageData data)
    : CMpeg1VideoPage(format, std::move(data))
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
    const FormatRow* row = FindFormatRow(format.FormatID);
    if (!row || !row->pageClass)
        return nullptr;
    const std::string_view pageClass = row->pageClass;
    if (pageClass == "CAviVideoPage")
        return std::make_unique<CAviVideoPage>(&format, row->page);
    if (pageClass == "CMpeg1VideoPage")
        return std::make_unique<CMpeg1VideoPage>(&format, row->page);
    if (pageClass == "CMpeg2VideoPage")
        return std::make_unique<CMpeg2VideoPage>(&format, row->page);
    if (pageClass == "CMpegForDVDVideoPage")
        return std::make_unique<CMpegForDVDVideoPage>(&format, row->page);
    return std::make_unique<CListVideoPage>(row->pageClass, &format, row->page);
}

} // namespace ui
