#pragma once
// The "Video Settings" window: a page per output format, a list of the format
// names to move between them, and a working copy of the catalogue that the
// pages edit. Apply or OK copies the working copy back into the owner's
// catalogue and makes the format of the page on display the current one.
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include <vector>

#include "formats/VideoFormat.h"
#include "ui/VelmoraDlg.h"

namespace ui {

class CPageHeader;
class CVideoPageView;

class CVideoSettingsSheet : public CVelmoraDlg {
    Q_OBJECT
public:
    // owner: the catalogue to edit (not owned); it changes only on Apply or OK.
    explicit CVideoSettingsSheet(CVideoSettings& owner, QWidget* parent = nullptr);
    ~CVideoSettingsSheet() override;

    int GetPageCount() const { return static_cast<int>(m_views.size()); }
    int GetActiveIndex() const;
    void SetActivePage(int index);
    CVideoPageView* GetPage(int index) const { return m_views.at(static_cast<size_t>(index)); }
    CVideoPageView* GetActivePage() const;
    // The page of a format id, or null.
    CVideoPageView* FindPage(int32_t formatId) const;
    QListWidget* GetNavigation() const { return m_nav; }
    QPushButton* GetButton(QDialogButtonBox::StandardButton which) const { return m_buttons->button(which); }
    CPageHeader* GetHeader() const { return m_header; }
    const CVideoSettings& GetWorkingCopy() const { return m_working; }

    // Every modified page applies, in list order.
    void ApplyModifiedPages();

    // The number of the registered message "APPLY_VIDEO_SETTINGS".
    static uint32_t ApplyVideoSettingsMessage();

signals:
    // Help for a dialog: 0x20000 plus the template id of the page on display.
    void helpRequested(uint32_t context);

protected:
    bool OnMessage(const platform::Message& msg, intptr_t& result) override;

private:
    void OnPageFront(int index);
    void UpdateApplyButton();

    CVideoSettings& m_owner;
    CVideoSettings m_working;
    int m_showCount = 0;
    std::vector<CVideoPageView*> m_views;
    QListWidget* m_nav = nullptr;
    CPageHeader* m_header = nullptr;
    QStackedWidget* m_stack = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace ui
