// The video settings sheet: navigation, working copy, Apply and OK.
#include "ui/VideoSettingsSheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "diagnostics/Log.h"
#include "platform/MessageTarget.h"
#include "ui/PageHeader.h"
#include "ui/VideoPageClasses.h"
#include "ui/VideoPageView.h"

namespace ui {

// The message is registered on the first call only; every later call, including the check in
// OnMessage, gets the same number.
uint32_t CVideoSettingsSheet::ApplyVideoSettingsMessage()
{
    static const uint32_t message = platform::RegisterWindowMessage("APPLY_VIDEO_SETTINGS");
    return message;
}

CVideoSettingsSheet::CVideoSettingsSheet(CVideoSettings& owner, QWidget* parent) : CVelmoraDlg(parent), m_owner(owner)
{
    // Pages edit this copy; the owner's catalogue changes only when a modified page applies.
    m_working.CopyFrom(owner);
    setWindowTitle("Video Settings");

    m_nav = new QListWidget(this);
    m_nav->setFixedWidth(250);
    m_header = new CPageHeader(this);
    m_header->SetIcon(QIcon::fromTheme("video-x-generic"));
    m_stack = new QStackedWidget(this);
    m_buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply | QDialogButtonBox::Help, this);

    int active = 0;
    for (size_t i = 0; i < m_working.GetCount(); ++i) {
        CBaseVideoFormat& format = m_working.GetAt(i);
        // A format without a page gets neither a stack widget nor a navigation row, so the
        // navigation row, stack index and m_views index stay the same number, which can differ
        // from the format's index.
        std::unique_ptr<CDefaultVideoPage> page = CreateVideoPage(format);
        if (!page)
            continue;
        // The active index counts pages, not formats.
        if (format.FormatID == m_working.CurrentFormatID)
            active = static_cast<int>(m_views.size());
        auto* view = new CVideoPageView(std::move(page), m_stack);
        m_stack->addWidget(view);
        m_views.push_back(view);
        auto* item = new QListWidgetItem(QString::fromStdString(format.DisplayName), m_nav);
        item->setData(Qt::UserRole, format.FormatID);
        connect(view, &CVideoPageView::modified, this, &CVideoSettingsSheet::UpdateApplyButton);
    }
    // With more than 17 pages, the navigation list always shows its scroll bar.
    if (m_views.size() > 17)
        m_nav->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* right = new QVBoxLayout;
    right->addWidget(m_header);
    right->addWidget(m_stack, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_nav);
    top->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(m_buttons);

    connect(m_nav, &QListWidget::currentRowChanged, this, &CVideoSettingsSheet::OnPageFront);
    // OK applies the modified pages before closing; Cancel only rejects and leaves the owner as it
    // was.
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        ApplyModifiedPages();
        accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &CVideoSettingsSheet::ApplyModifiedPages);
    connect(m_buttons, &QDialogButtonBox::helpRequested, this, [this] {
        const CVideoPageView* page = GetActivePage();
        // Without a page on display, the help context uses the standard page template.
        emit helpRequested(0x20000u + static_cast<uint32_t>(page ? page->TemplateId() : IDD_STANDARD_VIDEO_PAGE));
    });

    // The page of the current format comes first; showing it while the window
    // opens (by the sheet and by its list) leaves it unmodified.
    if (!m_views.empty()) {
        SetActivePage(active);
        // SetActivePage runs OnPageFront once, leaving the counter at 1. Setting it to 2 makes the
        // next OnPageFront pass the `> 1` test.
        m_showCount = 2;
    }
    UpdateApplyButton();
    resize(760, 560);
}

CVideoSettingsSheet::~CVideoSettingsSheet() = default;

int CVideoSettingsSheet::GetActiveIndex() const { return m_stack->currentIndex(); }

CVideoPageView* CVideoSettingsSheet::GetActivePage() const
{
    const int i = GetActiveIndex();
    // An empty stack gives index -1, and so a null page.
    return i >= 0 && i < GetPageCount() ? m_views[static_cast<size_t>(i)] : nullptr;
}

CVideoPageView* CVideoSettingsSheet::FindPage(int32_t formatId) const
{
    for (CVideoPageView* view : m_views)
        if (view->GetPage().GetFormat() && view->GetPage().GetFormat()->FormatID == formatId)
            return view;
    return nullptr;
}

void CVideoSettingsSheet::SetActivePage(int index)
{
    // setCurrentRow emits currentRowChanged, which calls OnPageFront. When the row is already
    // current, no signal comes, so OnPageFront is called directly.
    if (m_nav->currentRow() != index)
        m_nav->setCurrentRow(index);  // brings the page to the front
    else
        OnPageFront(index);
}

void CVideoSettingsSheet::OnPageFront(int index)
{
    // currentRowChanged reports -1 when the list has no current row; that case is ignored.
    if (index < 0 || index >= GetPageCount())
        return;
    CVideoPageView* view = m_views[static_cast<size_t>(index)];
    // The page fills its lists on its first showing, before the stack brings it forward.
    view->Open();
    m_stack->setCurrentIndex(index);
    m_header->SetTitle(m_nav->item(index)->text());
    // Every page the user moves to after the window opened is committed by OK.
    if (m_showCount++ > 1)
        view->GetPage().SetModified(true);
    UpdateApplyButton();
}

void CVideoSettingsSheet::UpdateApplyButton()
{
    bool any = false;
    // Apply is enabled while at least one page is modified.
    for (CVideoPageView* view : m_views)
        any = any || view->GetPage().IsModified();
    m_buttons->button(QDialogButtonBox::Apply)->setEnabled(any);
}

void CVideoSettingsSheet::ApplyModifiedPages()
{
    for (CVideoPageView* view : m_views) {
        if (!view->GetPage().IsModified())
            continue;
        // Each page whose OnApply succeeds sends the message once. OnMessage then copies the
        // entire working copy to the owner, so two applied pages copy it twice.
        if (view->GetPage().OnApply())
            SendMessage(ApplyVideoSettingsMessage(), 0, 0);
    }
    UpdateApplyButton();
}

bool CVideoSettingsSheet::OnMessage(const platform::Message& msg, intptr_t& result)
{
    if (msg.message == ApplyVideoSettingsMessage()) {
        // With no page on display, or a page without a format, the current format id stays as it
        // was.
        if (CVideoPageView* page = GetActivePage(); page && page->GetPage().GetFormat())
            m_working.CurrentFormatID = page->GetPage().GetFormat()->FormatID;
        // The entire working copy is copied, unmodified pages included.
        m_owner.CopyFrom(m_working);
        LogTrace("Video settings applied, current format %d", m_working.CurrentFormatID);
        result = 0;
        return true;
    }
    return CVelmoraDlg::OnMessage(msg, result);
}

} // namespace ui
