// The page classes of the output formats and the choice of a format's page
// by the page class its row names.
#include "ui/VideoPageClasses.h"

#include <string_view>

#include "formats/FormatRows.h"
#include "formats/VideoFormat.h"

namespace ui {

// --- AVI: the video codec chosen may narrow the bit rates ---

CAviVideoPage::CAviVideoPage(CBaseVideoFormat* format, VideoPageData data) : CDefaultVideoPage(format, std::move(data))
{
}

void CAviVideoPage::FillVideoBitRates()
{
    const CPageList& codecs = List(VL_VIDEO_CODEC);
    // The codec comes from the codec list's selection when there is one. During the first fill
    // that list has just been cleared, so the format's own codec decides.
    const int32_t codec = codecs.Selected() >= 0 ? codecs.SelectedValueOrFirst(0) : (m_format ? m_format->VideoCodecID : 0);
    // The row's per-codec rates take precedence; a codec without an entry gets the page's usual
    // bit-rate list.
    if (const std::vector<int32_t>* rates = FindValuesWhen(m_data.videoBitRatesByCodec, codec))
        FillVideoBitRateValues(*rates);
    else
        CDefaultVideoPage::FillVideoBitRates();
}

void CAviVideoPage::OnSelChange(VideoList list, int index)
{
    CDefaultVideoPage::OnSelChange(list, index);
    if (list == VL_VIDEO_CODEC) {
        // The selections, including the new codec, go into the format first. After the refill,
        // showing the format reselects the earlier bit rate where the new list offers it;
        // otherwise SelectOrFirst shows the first rate.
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

// Sizes are not filled here because they depend on the TV and video standards.
// ExchangeValues(false) reads those from the format and then fills the sizes, and OnInitPage calls
// it right after this.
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

namespace {

void FillChoices(CPageList& l, const std::vector<NamedChoice>& choices)
{
    l.Clear();
    for (const NamedChoice& c : choices)
        l.Add(c.text, c.value);
}

// kAnyChoice in a row entry matches any standard.
bool Fits(int32_t wanted, int32_t choice) { return wanted == kAnyChoice || wanted == choice; }

} // namespace

void CMpeg1VideoPage::FillTVStandards() { FillChoices(List(VL_TV_STANDARD), m_data.tvStandards); }

void CMpeg1VideoPage::FillVideoStandards() { FillChoices(List(VL_VIDEO_STANDARD), m_data.videoStandards); }

// The size the standards fix: the first of the row's that fits them.
void CMpeg1VideoPage::FillVideoSizes()
{
    // The first matching entry in row order wins, and it becomes a one-entry size list.
    for (const StandardSize& s : m_data.standardSizes) {
        if (Fits(s.tvStandard, m_tvStandard) && Fits(s.videoStandard, m_videoStandard)) {
            FillSizeValues({{s.width, s.height}});
            return;
        }
    }
    CDefaultVideoPage::FillVideoSizes();
}

// The frame rates the TV standard fixes, where the row has them.
void CMpeg1VideoPage::FillFrameRates()
{
    // This uses m_tvStandard as it stands at the time of the call.
    if (const std::vector<int32_t>* rates = FindValuesWhen(m_data.frameRatesByTvStandard, m_tvStandard))
        FillFrameRateValues(*rates);
    else
        CDefaultVideoPage::FillFrameRates();
}

bool CMpeg1VideoPage::ExchangeValues(bool toFormat)
{
    if (!m_format)
        return CDefaultVideoPage::ExchangeValues(toFormat);
    // The format may not be an MPEG format. Then the standards are neither written nor read, and 0
    // is used for both.
    auto* mpeg = dynamic_cast<CMpegVideoFormat*>(m_format);
    if (toFormat) {
        if (mpeg) {
            // A standard list with no selection leaves the format's value.
            if (List(VL_TV_STANDARD).Selected() >= 0)
                mpeg->TVStandard = List(VL_TV_STANDARD).SelectedValueOrFirst(mpeg->TVStandard);
            if (List(VL_VIDEO_STANDARD).Selected() >= 0)
                mpeg->VideoStandard = List(VL_VIDEO_STANDARD).SelectedValueOrFirst(mpeg->VideoStandard);
        }
        return CDefaultVideoPage::ExchangeValues(true);
    }
    m_tvStandard = mpeg ? mpeg->TVStandard : 0;
    m_videoStandard = mpeg ? mpeg->VideoStandard : 0;
    // Sizes are refilled for the standards and entry 0 is preselected before the base exchange.
    // The base SelectOrFirst then reselects the format's size where it is offered; otherwise the
    // standard's size (or the first base size) stays selected, and Apply stores it.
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
        // Writing first puts the picked standard into the format; reading it back refills the
        // sizes for it.
        ExchangeValues(true);
        ExchangeValues(false);  // refills the sizes for the new standards
    }
}

CMpeg2VideoPage::CMpeg2VideoPage(CBaseVideoFormat* format, VideoPageData data)
    : CMpeg1VideoPage(format, std::move(data))
{
}

CMpegForDVDVideoPage::CMpegForDVDVideoPage(CBaseVideoFormat* format, VideoPageData data)
    : CMpeg1VideoPage(format, std::move(data))
{
}

void CMpegForDVDVideoPage::FillAudioBitRates()
{
    const CPageList& codecs = List(VL_AUDIO_CODEC);
    // As for AVI video bit rates: a selected codec decides, and otherwise the format's audio codec
    // does.
    const int32_t codec =
        codecs.Selected() >= 0 ? codecs.SelectedValueOrFirst(0) : (m_format ? m_format->AudioCodecID : 0);
    if (const std::vector<int32_t>* rates = FindValuesWhen(m_data.audioBitRatesByCodec, codec))
        FillAudioBitRateValues(*rates);
    else
        CDefaultVideoPage::FillAudioBitRates();
}

bool CMpegForDVDVideoPage::ExchangeValues(bool toFormat)
{
    if (!toFormat && m_format) {
        auto* mpeg = dynamic_cast<CMpegVideoFormat*>(m_format);
        m_tvStandard = mpeg ? mpeg->TVStandard : 0;
        // The standards and frame rates are refilled for the format's TV standard, and the first
        // frame rate is preselected, so a rate the new list lacks shows the first one.
        // CMpeg1VideoPage's exchange then reads the standards again and selects them.
        FillVideoStandards();
        FillFrameRates();
        List(VL_FRAME_RATE).Select(0);
    }
    return CMpeg1VideoPage::ExchangeValues(toFormat);
}

void CMpegForDVDVideoPage::OnSelChange(VideoList list, int index)
{
    // CMpeg1VideoPage's handler runs first, so changes to the standards are handled here too.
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
    // Returns null when the format has no row or the row names no page class.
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
    // Any other page class name goes to CListVideoPage, which receives the name.
    return std::make_unique<CListVideoPage>(row->pageClass, &format, row->page);
}

} // namespace ui
