#pragma once
// The page that edits one output format's parameters, as plain data: eleven
// lists of (text, value) entries with their selections, filled with the values
// that make sense for the format, kept consistent when a selection changes, and
// exchanged with the format. CDefaultVideoPage fills the base lists; a format's
// row says what its page offers instead, and the page classes of
// VideoPageClasses.h add the lists that depend on each other. A widget
// (CVideoPageView) shows a page; nothing here knows of Qt.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/FormatRows.h"

class CBaseVideoFormat;

namespace ui {

// The lists of a page, in the order of the fillers.
enum VideoList : int {
    VL_VIDEO_CODEC,
    VL_VIDEO_BITRATE,
    VL_SIZE,
    VL_FRAME_RATE,
    VL_ASPECT,
    VL_AUDIO_CODEC,
    VL_AUDIO_BITRATE,
    VL_SAMPLE_RATE,
    VL_CHANNELS,
    VL_TV_STANDARD,   // MPEG pages only
    VL_VIDEO_STANDARD,
    VL_COUNT
};

struct ListEntry {
    std::string text;
    int32_t value = 0;
};

// One drop-down list's content and selection.
class CPageList {
public:
    void Clear();
    void Add(std::string text, int32_t value) { m_entries.push_back({std::move(text), value}); }
    // Selects the first entry carrying value; false (selection unchanged) when none does.
    bool SelectByItemData(int32_t value);
    void Select(int index) { m_selected = (index >= 0 && index < Count()) ? index : -1; }
    int Selected() const { return m_selected; }
    int Count() const { return static_cast<int>(m_entries.size()); }
    const std::vector<ListEntry>& Entries() const { return m_entries; }
    std::vector<int32_t> Values() const;
    // The selected entry's value; without a selection the first entry's, and
    // fallback for an empty list.
    int32_t SelectedValueOrFirst(int32_t fallback) const;
    // Changes whenever the list is refilled (a view repopulates then).
    unsigned Generation() const { return m_generation; }

private:
    std::vector<ListEntry> m_entries;
    int m_selected = -1;
    unsigned m_generation = 0;
};

// Entry texts.
std::string VideoBitRateText(int32_t kbps);    // "%d kbps"
std::string SizeText(int32_t width, int32_t height);  // "%dx%d" plus " (HD 720)", " (Full HD)", " (Wide screen)"
std::string FrameRateText(int32_t milliFps);  // "%d.%d fps"
std::string AudioBitRateText(int32_t bps);     // "%d kbps" of bps / 1000
std::string SampleRateText(int32_t sps);       // "%d sps"
constexpr int32_t SizeValue(int32_t width, int32_t height) { return width * 65536 + height; }

// What a page offers in place of the base lists: the page data of its format's
// row (formats/FormatRows.h).
using ::VideoPageData;

class CDefaultVideoPage {
public:
    // format: a format of the sheet's working copy (not owned); may be null, in
    // which case opening reports it and leaves the page empty.
    explicit CDefaultVideoPage(CBaseVideoFormat* format, VideoPageData data = {});
    virtual ~CDefaultVideoPage();
    CDefaultVideoPage(const CDefaultVideoPage&) = delete;
    CDefaultVideoPage& operator=(const CDefaultVideoPage&) = delete;

    // The class name of the page (for logs, tests and pictures).
    virtual const char* ClassName() const { return "CDefaultVideoPage"; }
    // MPEG pages: the TV and video standard lists, the video codec hidden.
    virtual bool IsMpegPage() const { return false; }

    // Opening (the first time the sheet shows the page): fills every list and
    // shows the format. False, with "Property page not initialized." reported,
    // without a format.
    bool OnInitPage();
    // toFormat: the selections go into the format; else the format is shown.
    virtual bool ExchangeValues(bool toFormat);

    virtual void FillAllLists();
    virtual void FillVideoCodecs();
    virtual void FillVideoBitRates();
    virtual void FillVideoSizes();
    virtual void FillFrameRates();
    virtual void FillAspectRatios();
    virtual void FillAudioCodecs();
    virtual void FillAudioBitRates();
    virtual void FillSampleRates();
    virtual void FillAudioChannels();

    // The user picked entry index of list: dependent lists follow; the page is
    // marked modified.
    virtual void OnSelChange(VideoList list, int index);
    // Apply: the selections go into the format, the modified mark is cleared.
    bool OnApply();

    bool IsModified() const { return m_modified; }
    void SetModified(bool modified = true) { m_modified = modified; }
    bool IsInitialized() const { return m_initialized; }
    CBaseVideoFormat* GetFormat() const { return m_format; }
    CPageList& List(VideoList list) { return m_lists[list]; }
    const CPageList& List(VideoList list) const { return m_lists[list]; }

protected:
    // Fill helpers: a page's own values where it has them, else the base list.
    void FillCodecs(VideoList list, const std::vector<int32_t>& codecs);
    void FillVideoBitRateValues(const std::vector<int32_t>& kbps);
    void FillSizeValues(const std::vector<std::pair<int32_t, int32_t>>& sizes);
    void FillFrameRateValues(const std::vector<int32_t>& milliFps);
    void FillAudioBitRateValues(const std::vector<int32_t>& bps);
    void ShowBaseValues();
    void TakeBaseValues();

    CBaseVideoFormat* m_format;
    VideoPageData m_data;
    CPageList m_lists[VL_COUNT];
    bool m_modified = false;
    bool m_initialized = false;
};

} // namespace ui
