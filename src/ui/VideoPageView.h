#pragma once
// Shows a video settings page: groups "Video" and "Audio" with a labelled
// drop-down list per page list (MPEG pages: TV and video standard first, the
// video codec hidden). A choice of the user goes to the page, whose lists the
// view then shows again.
#include <QWidget>

#include <memory>

#include "ui/VideoPage.h"

namespace ui {

class CVelmoraComboBox;

// Control ids of the page's lists.
enum VideoPageControl : int {
    IDC_VIDEO_CODEC = 21036,
    IDC_VIDEO_BITRATE = 21037,
    IDC_VIDEO_SIZE = 21038,
    IDC_FRAME_RATE = 21039,
    IDC_ASPECT_RATIO = 21040,
    IDC_TV_STANDARD = 21041,
    IDC_VIDEO_STANDARD = 21042,
    IDC_AUDIO_CODEC = 21045,
    IDC_AUDIO_BITRATE = 21046,
    IDC_SAMPLE_RATE = 21047,
    IDC_CHANNELS = 21048,
};
// Templates: the help context is 0x20000 plus these.
constexpr int IDD_STANDARD_VIDEO_PAGE = 20160;
constexpr int IDD_MPEG_VIDEO_PAGE = 20171;

class CVideoPageView : public QWidget {
    Q_OBJECT
public:
    CVideoPageView(std::unique_ptr<CDefaultVideoPage> page, QWidget* parent = nullptr);
    ~CVideoPageView() override;

    CDefaultVideoPage& GetPage() { return *m_page; }
    const CDefaultVideoPage& GetPage() const { return *m_page; }
    // Opening: the page fills its lists (once) and the view shows them.
    bool Open();
    // Shows the page's lists and selections again.
    void Refresh();
    CVelmoraComboBox* GetCombo(VideoList list) const { return m_combos[list]; }
    int TemplateId() const { return m_page->IsMpegPage() ? IDD_MPEG_VIDEO_PAGE : IDD_STANDARD_VIDEO_PAGE; }

signals:
    void modified();

private:
    void OnActivated(VideoList list, int index);

    std::unique_ptr<CDefaultVideoPage> m_page;
    CVelmoraComboBox* m_combos[VL_COUNT] = {};
    unsigned m_shownGeneration[VL_COUNT] = {};
    bool m_opened = false;
};

} // namespace ui
