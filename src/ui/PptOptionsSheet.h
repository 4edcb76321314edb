#pragma once
// The presentation options: five pages (Timing, Music, Audio, Slides,
// Conversion) on one copy of a presentation's settings, "Apply to all" (the
// registered message "WM_APPLY_TO_ALL" to the main window with the settings'
// address), "Reset" to the defaults (stored at once), and the page shown last
// remembered in "PptOptionsPage".
#include <QPushButton>
#include <QTabWidget>

#include <string>
#include <vector>

#include "VelmoraLib/include/ConversionSettings.h"
#include "ui/MusicPreviewPlayer.h"
#include "ui/VelmoraDlg.h"

namespace ui {

class COptionsPage;
class CMusicPage;

enum OptionsSheetControl : int {
    IDC_APPLY_TO_ALL = 1020,
    IDC_RESET = 1011,
};

class CPptOptionsSheet : public CVelmoraDlg {
    Q_OBJECT
public:
    // presentationName: empty when the defaults are edited. mainWindow
    // receives "WM_APPLY_TO_ALL" (may be null). output: where the music
    // preview plays.
    CPptOptionsSheet(const std::string& presentationName, const CConversionSettings& settings,
                     CVelmoraDlg* mainWindow, QWidget* parent = nullptr, SoundOutput output = {});
    ~CPptOptionsSheet() override;

    CConversionSettings& GetSettings() { return m_settings; }
    QTabWidget* GetTabs() const { return m_tabs; }
    COptionsPage* GetPage(int index) const { return m_pages.at(static_cast<size_t>(index)); }
    CMusicPage* GetMusicPage() const { return m_music; }
    QPushButton* GetButton(int id) const;

    // Takes what the user typed on every page and has not been taken yet (the
    // other controls write their settings as they change); false when a page
    // refused, which is then shown.
    bool CollectAll();
    // Shows the settings on every page.
    void ShowAll();
    void OnApplyToAll();
    void OnReset();

    static uint32_t ApplyToAllMessage();

signals:
    void helpRequested(uint32_t context);

public slots:
    void accept() override;
    void done(int result) override;

private:
    void OnTabChanged(int index);

    CConversionSettings m_settings;
    CVelmoraDlg* m_mainWindow;
    QTabWidget* m_tabs = nullptr;
    std::vector<COptionsPage*> m_pages;
    CMusicPage* m_music = nullptr;
    QPushButton* m_applyToAll = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_help = nullptr;
    int m_current = -1;
    bool m_switching = false;
};

} // namespace ui
