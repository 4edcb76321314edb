// The widget of a video settings page.
#include "ui/VideoPageView.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/VelmoraComboBox.h"
#include "ui/VelmoraDlg.h"

namespace ui {

namespace {

// Each row becomes one labelled drop-down: the page list it shows, the control id set on it, and
// the label of its form row.
struct Row {
    VideoList list;
    int id;
    const char* label;
};

} // namespace

CVideoPageView::CVideoPageView(std::unique_ptr<CDefaultVideoPage> page, QWidget* parent)
    : QWidget(parent), m_page(std::move(page))
{
    // Only MPEG pages get TV and video standard combos, so for other pages those slots of m_combos
    // stay null, and Refresh and GetCombo must allow for that.
    const bool mpeg = m_page->IsMpegPage();
    auto* layout = new QVBoxLayout(this);
    auto addGroup = [&](const char* title, std::initializer_list<Row> rows) {
        auto* group = new QGroupBox(title, this);
        auto* form = new QFormLayout(group);
        form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (const Row& row : rows) {
            if (!mpeg && (row.list == VL_TV_STANDARD || row.list == VL_VIDEO_STANDARD))
                continue;
            auto* combo = new CVelmoraComboBox(group);
            CVelmoraDlg::SetControlId(combo, row.id);
            combo->setMinimumWidth(180);
            m_combos[row.list] = combo;
            form->addRow(row.label, combo);
            // The codec combo of an MPEG page is still created and stored, so GetCombo returns it,
            // but its form row is hidden.
            if (mpeg && row.list == VL_VIDEO_CODEC)
                form->setRowVisible(combo, false);
            // The list is copied for the lambda because `row` refers into the initializer list,
            // which is gone once the constructor returns.
            const VideoList list = row.list;
            connect(combo, &QComboBox::activated, this, [this, list](int index) { OnActivated(list, index); });
        }
        layout->addWidget(group);
    };
    addGroup("Video", {{VL_TV_STANDARD, IDC_TV_STANDARD, "TV Standard"},
                       {VL_VIDEO_STANDARD, IDC_VIDEO_STANDARD, "Video Standard"},
                       {VL_VIDEO_CODEC, IDC_VIDEO_CODEC, "Codec"},
                       {VL_VIDEO_BITRATE, IDC_VIDEO_BITRATE, "Bit Rate"},
                       {VL_SIZE, IDC_VIDEO_SIZE, "Video size"},
                       {VL_FRAME_RATE, IDC_FRAME_RATE, "Frame rate"},
                       {VL_ASPECT, IDC_ASPECT_RATIO, "Aspect Ratio"}});
    addGroup("Audio", {{VL_AUDIO_CODEC, IDC_AUDIO_CODEC, "Codec"},
                       {VL_AUDIO_BITRATE, IDC_AUDIO_BITRATE, "Bit Rate"},
                       {VL_SAMPLE_RATE, IDC_SAMPLE_RATE, "Sample Rate"},
                       {VL_CHANNELS, IDC_CHANNELS, "Channels"}});
    layout->addStretch(1);
}

CVideoPageView::~CVideoPageView() = default;

bool CVideoPageView::Open()
{
    // A second Open leaves the page's lists alone and returns whether the first call initialized
    // the page; it does not refresh the combos.
    if (m_opened)
        return m_page->IsInitialized();
    m_opened = true;
    const bool ok = m_page->OnInitPage();
    Refresh();
    return ok;
}

void CVideoPageView::Refresh()
{
    for (int i = 0; i < VL_COUNT; ++i) {
        CVelmoraComboBox* combo = m_combos[i];
        if (!combo)
            continue;
        const CPageList& list = m_page->List(static_cast<VideoList>(i));
        // Signals stay blocked while the combo is cleared, refilled and reselected, so these
        // changes are not taken for the user's.
        const QSignalBlocker block(combo);
        // A combo is refilled when the list's generation moved or its count differs. On the first
        // Refresh, the stored generation and the list's may both be 0, but an empty combo against,
        // say, 5 entries still forces the fill.
        if (m_shownGeneration[i] != list.Generation() || combo->count() != list.Count()) {
            combo->clear();
            for (const ListEntry& e : list.Entries())
                combo->AddEntry(e.text, e.value);
            m_shownGeneration[i] = list.Generation();
        }
        // The selection is set again on every Refresh, even when the entries were kept.
        combo->setCurrentIndex(list.Selected());
    }
}

void CVideoPageView::OnActivated(VideoList list, int index)
{
    // The page handles the choice first, since it may refill other lists. Refresh then shows them,
    // and modified is emitted last, so the sheet reads the page's modified flag as it now stands.
    m_page->OnSelChange(list, index);
    Refresh();
    emit modified();
}

} // namespace ui
