// The base video settings page: the base lists, their texts, and the exchange
// between the lists and the format.
#include "ui/VideoPage.h"

#include <cmath>

#include "diagnostics/ErrorReport.h"
#include "formats/VideoFormat.h"
#include "media/CodecIds.h"
#include "media/CodecNames.h"
#include "platform/StrFormat.h"

namespace ui {

namespace {

// Kilobits per second, which VideoBitRateText prints unchanged.
const std::vector<int32_t> kBaseVideoBitRates = {300, 400, 500, 600, 700, 800, 1000, 1600, 2500, 5000, 8000, 9000};
// Width and height pairs; FillSizeValues packs each pair into one list value with SizeValue.
const std::vector<std::pair<int32_t, int32_t>> kBaseSizes = {
    {160, 120}, {176, 144}, {192, 168}, {240, 180}, {320, 200},  {320, 240},  {352, 288}, {640, 480},
    {720, 480}, {720, 576}, {800, 400}, {800, 600}, {1024, 600}, {1024, 768}, {1280, 720}};
// Thousandths of a frame per second: 29970 stands for 29.97 fps, since TakeBaseValues divides by
// 1000.0.
const std::vector<int32_t> kBaseFrameRates = {3000, 4000, 10000, 12000, 15000, 20000,
                                              23976, 24000, 25000, 29970, 30000};
// 0 becomes the "No audio" entry in FillCodecs.
const std::vector<int32_t> kBaseAudioCodecs = {0, codec_id::MP3, codec_id::MP2, codec_id::PCM_S16LE};
// Bits per second. AudioBitRateText divides by 1000, so 128000 reads "128 kbps".
const std::vector<int32_t> kBaseAudioBitRates = {16000, 32000, 48000, 64000, 96000, 128000, 160000, 192000, 320000};
const std::vector<int32_t> kBaseSampleRates = {11025, 16000, 22050, 24000, 32000, 44100, 48000};

} // namespace

void CPageList::Clear()
{
    // Bumping the generation tells a view to repopulate. The selection is dropped because old
    // indices no longer apply.
    m_entries.clear();
    m_selected = -1;
    ++m_generation;
}

bool CPageList::SelectByItemData(int32_t value)
{
    for (int i = 0; i < Count(); ++i) {
        if (m_entries[static_cast<size_t>(i)].value == value) {
            m_selected = i;
            return true;
        }
    }
    return false;
}

std::vector<int32_t> CPageList::Values() const
{
    std::vector<int32_t> values;
    for (const ListEntry& e : m_entries)
        values.push_back(e.value);
    return values;
}

int32_t CPageList::SelectedValueOrFirst(int32_t fallback) const
{
    if (m_entries.empty())
        return fallback;
    // With no selection (-1), entry 0 is used. Callers pass the format's current value as
    // fallback, which is used only for an empty list.
    return m_entries[static_cast<size_t>(m_selected >= 0 ? m_selected : 0)].value;
}

std::string VideoBitRateText(int32_t kbps) { return StrFormat("%d kbps", kbps); }

std::string SizeText(int32_t width, int32_t height)
{
    std::string text = StrFormat("%dx%d", width, height);
    // The HD names are checked first, so 1280x720 reads "(HD 720)" rather than wide screen.
    // Otherwise a size wider than 4:3 is wide: for 800x400, 2400 > 1600, so it is wide; for
    // 640x480, 1920 = 1920, so it is not.
    if (width == 1280 && height == 720)
        text += " (HD 720)";
    else if (width == 1920 && height == 1080)
        text += " (Full HD)";
    else if (3 * width > 4 * height)
        text += " (Wide screen)";
    return text;
}

// 29970 gives "29.970 fps" and 25000 gives "25.0 fps", because the remainder prints without
// padding.
std::string FrameRateText(int32_t milliFps) { return StrFormat("%d.%d fps", milliFps / 1000, milliFps % 1000); }
std::string AudioBitRateText(int32_t bps) { return StrFormat("%d kbps", bps / 1000); }
std::string SampleRateText(int32_t sps) { return StrFormat("%d sps", sps); }

CDefaultVideoPage::CDefaultVideoPage(CBaseVideoFormat* format, VideoPageData data)
    : m_format(format), m_data(std::move(data))
{
}

CDefaultVideoPage::~CDefaultVideoPage() = default;

bool CDefaultVideoPage::OnInitPage()
{
    // Without a format nothing is filled and m_initialized stays false.
    if (!m_format) {
        ReportError("Property page not initialized.");
        return false;
    }
    // The lists are filled before the format is shown, because showing selects entries by value in
    // the filled lists.
    FillAllLists();
    ExchangeValues(false);
    m_initialized = true;
    return true;
}

void CDefaultVideoPage::FillAllLists()
{
    FillVideoCodecs();
    FillVideoBitRates();
    FillVideoSizes();
    FillFrameRates();
    FillAspectRatios();
    FillAudioCodecs();
    FillAudioBitRates();
    FillSampleRates();
    FillAudioChannels();
}

void CDefaultVideoPage::FillCodecs(VideoList list, const std::vector<int32_t>& codecs)
{
    CPageList& l = m_lists[list];
    l.Clear();
    for (int32_t id : codecs)
        l.Add(id == 0 ? std::string("No audio") : GetCodecName(id), id);
}

void CDefaultVideoPage::FillVideoBitRateValues(const std::vector<int32_t>& kbps)
{
    CPageList& l = m_lists[VL_VIDEO_BITRATE];
    l.Clear();
    for (int32_t v : kbps)
        l.Add(VideoBitRateText(v), v);
}

void CDefaultVideoPage::FillSizeValues(const std::vector<std::pair<int32_t, int32_t>>& sizes)
{
    CPageList& l = m_lists[VL_SIZE];
    l.Clear();
    for (const auto& [w, h] : sizes)
        l.Add(SizeText(w, h), SizeValue(w, h));
}

void CDefaultVideoPage::FillFrameRateValues(const std::vector<int32_t>& milliFps)
{
    CPageList& l = m_lists[VL_FRAME_RATE];
    l.Clear();
    for (int32_t v : milliFps)
        l.Add(FrameRateText(v), v);
}

void CDefaultVideoPage::FillAudioBitRateValues(const std::vector<int32_t>& bps)
{
    CPageList& l = m_lists[VL_AUDIO_BITRATE];
    l.Clear();
    for (int32_t v : bps)
        l.Add(AudioBitRateText(v), v);
}

// The video codecs have no base list. A row without video codecs leaves this list empty, and
// TakeBaseValues then keeps the format's own codec.
void CDefaultVideoPage::FillVideoCodecs() { FillCodecs(VL_VIDEO_CODEC, m_data.videoCodecs); }

void CDefaultVideoPage::FillVideoBitRates()
{
    // An empty list in the row means the base list is used.
    FillVideoBitRateValues(m_data.videoBitRates.empty() ? kBaseVideoBitRates : m_data.videoBitRates);
}

void CDefaultVideoPage::FillVideoSizes() { FillSizeValues(m_data.sizes.empty() ? kBaseSizes : m_data.sizes); }

void CDefaultVideoPage::FillFrameRates()
{
    FillFrameRateValues(m_data.frameRates.empty() ? kBaseFrameRates : m_data.frameRates);
}

void CDefaultVideoPage::FillAspectRatios()
{
    CPageList& l = m_lists[VL_ASPECT];
    l.Clear();
    // The values 0, 1 and 2 are what the format's AspectRatio field holds.
    l.Add("auto", 0);
    l.Add("4:3", 1);
    l.Add("16:9", 2);
}

void CDefaultVideoPage::FillAudioCodecs()
{
    FillCodecs(VL_AUDIO_CODEC, m_data.audioCodecs.empty() ? kBaseAudioCodecs : m_data.audioCodecs);
}

void CDefaultVideoPage::FillAudioBitRates()
{
    FillAudioBitRateValues(m_data.audioBitRates.empty() ? kBaseAudioBitRates : m_data.audioBitRates);
}

void CDefaultVideoPage::FillSampleRates()
{
    CPageList& l = m_lists[VL_SAMPLE_RATE];
    l.Clear();
    for (int32_t v : m_data.sampleRates.empty() ? kBaseSampleRates : m_data.sampleRates)
        l.Add(SampleRateText(v), v);
}

void CDefaultVideoPage::FillAudioChannels()
{
    CPageList& l = m_lists[VL_CHANNELS];
    l.Clear();
    l.Add("mono", 0);
    l.Add("stereo", 1);
}

// A value a list does not offer leaves the list on its first entry, so that
// what the page shows is what Apply stores.
static void SelectOrFirst(CPageList& list, int32_t value)
{
    // When the value is not found, the first entry is selected only if nothing is selected yet; an
    // existing selection stays. After a refill (Clear sets -1), a missing value therefore shows
    // entry 0.
    if (!list.SelectByItemData(value) && list.Selected() < 0 && list.Count() > 0)
        list.Select(0);
}

void CDefaultVideoPage::ShowBaseValues()
{
    const CBaseVideoFormat& f = *m_format;
    SelectOrFirst(m_lists[VL_VIDEO_CODEC], f.VideoCodecID);
    SelectOrFirst(m_lists[VL_VIDEO_BITRATE], f.VideoBitRate);
    SelectOrFirst(m_lists[VL_SIZE], SizeValue(f.VideoWidth, f.VideoHeight));
    // The format holds fps as floating point. Rounding its thousandths gives the list value: 29.97
    // gives 29970.
    SelectOrFirst(m_lists[VL_FRAME_RATE], static_cast<int32_t>(std::lround(f.FrameRate * 1000.0)));
    SelectOrFirst(m_lists[VL_ASPECT], f.AspectRatio);
    SelectOrFirst(m_lists[VL_AUDIO_CODEC], f.AudioCodecID);
    SelectOrFirst(m_lists[VL_AUDIO_BITRATE], f.AudioBitRate);
    SelectOrFirst(m_lists[VL_SAMPLE_RATE], f.SampleRate);
    SelectOrFirst(m_lists[VL_CHANNELS], f.Channels);
}

void CDefaultVideoPage::TakeBaseValues()
{
    CBaseVideoFormat& f = *m_format;
    // Each fallback is the format's current value, so an empty list leaves that field unchanged.
    f.VideoCodecID = m_lists[VL_VIDEO_CODEC].SelectedValueOrFirst(f.VideoCodecID);
    f.VideoBitRate = m_lists[VL_VIDEO_BITRATE].SelectedValueOrFirst(f.VideoBitRate);
    const int32_t size = m_lists[VL_SIZE].SelectedValueOrFirst(SizeValue(f.VideoWidth, f.VideoHeight));
    // This unpacks SizeValue. 720x576 packs to 720*65536+576; dividing by 65536 gives 720, and the
    // remainder gives 576.
    f.VideoWidth = size / 65536;
    f.VideoHeight = size % 65536;
    // Thousandths are turned back into fps: 23976 gives 23.976.
    f.FrameRate = m_lists[VL_FRAME_RATE].SelectedValueOrFirst(static_cast<int32_t>(std::lround(f.FrameRate * 1000))) /
                  1000.0;
    f.AspectRatio = m_lists[VL_ASPECT].SelectedValueOrFirst(f.AspectRatio);
    f.AudioCodecID = m_lists[VL_AUDIO_CODEC].SelectedValueOrFirst(f.AudioCodecID);
    f.AudioBitRate = m_lists[VL_AUDIO_BITRATE].SelectedValueOrFirst(f.AudioBitRate);
    f.SampleRate = m_lists[VL_SAMPLE_RATE].SelectedValueOrFirst(f.SampleRate);
    f.Channels = m_lists[VL_CHANNELS].SelectedValueOrFirst(f.Channels);
}

bool CDefaultVideoPage::ExchangeValues(bool toFormat)
{
    if (!m_format) {
        ReportError("Format not initialized.");
        return false;
    }
    if (toFormat)
        TakeBaseValues();
    else
        ShowBaseValues();
    return true;
}

void CDefaultVideoPage::OnSelChange(VideoList list, int index)
{
    // Base pages have no dependent lists. The index is only taken (an out-of-range index clears
    // the selection) and the page is marked modified.
    m_lists[list].Select(index);
    m_modified = true;
}

bool CDefaultVideoPage::OnApply()
{
    // Without a format, the modified mark stays set.
    if (!ExchangeValues(true))
        return false;
    m_modified = false;
    return true;
}

} // namespace ui
