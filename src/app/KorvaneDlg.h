#pragma once
// The main window: the list of presentations, the output format with its
// summary, the output folder and a preview of the selected presentation's
// slides; Add, Remove, Options, Settings, Browse, Convert and Help. It owns the
// list and the format catalogue, starts imports and, with Convert, the
// conversion window. First-time users get guide balloons on the first three
// starts.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "VelmoraLib/include/PPTInfo.h"
#include "engine/RunRequest.h"
#include "formats/VideoFormat.h"
#include "platform/HResult.h"
#include "ui/VelmoraComboBox.h"
#include "ui/VelmoraDlg.h"

namespace ui {
class CConversionDlg;
class CPptOptionsSheet;
class CSlidePreviewCtrl;
} // namespace ui

namespace app {

class CImportUi;

enum MainControl : int {
    IDC_CONVERT = 1000,
    IDC_OUTPUT_FOLDER = 1001,
    IDC_BROWSE = 1002,
    IDC_ADD = 1009,
    IDC_REMOVE = 1011,
    IDC_LIST = 1012,
    IDC_FORMAT = 1013,
    IDC_SETTINGS = 1015,
    IDC_OPTIONS = 1017,
    IDC_PREVIEW = 1018,
    IDC_SUMMARY = 1043,
    IDC_FEEDBACK = 1047,
    IDC_HELP = 9,
    IDC_ABOUT = 16,
};

class CKorvaneDlg : public ui::CVelmoraDlg {
    Q_OBJECT
public:
    // base: what runs are requested with besides the list, the format, the
    // folder and the handlers (the services the program's top wired); a
    // workFolder in it is the scratch folder under which imports and runs work.
    explicit CKorvaneDlg(QWidget* parent = nullptr, RunRequest base = {});
    ~CKorvaneDlg() override;

    // Files named on the command line, loaded when the window opens.
    void AddFileToLoad(const std::string& path) { m_filesToLoad.push_back(path); }
    // Shows the splash window while the window opens.
    void EnableSplash(bool on) { m_splash = on; }
    // Runs the window: opening, then the modal loop until it closes.
    int DoModal();
    // Opening, then shows the window (the guide tip follows when it is idle).
    // False when the window must close at once.
    bool Open();
    // Opening (the window's initialisation). False when the window must close at
    // once (the presentation program cannot be started).
    bool OnInitDialog();

    // Imports paths into the list (as dropped files are) and rebuilds the rows.
    HRESULT ImportFiles(const std::vector<std::string>& paths);
    void OnConvert();

    CPPTInfoArray& GetList() { return m_list; }
    CVideoSettings& GetCatalogue() { return m_catalogue; }
    QTreeWidget* GetListCtrl() const { return m_listCtrl; }
    QComboBox* GetFormatCombo() const { return m_format; }
    QLineEdit* GetOutputEdit() const { return m_output; }
    QString GetSummary() const { return m_summary->text(); }
    ui::CSlidePreviewCtrl* GetPreview() const { return m_preview; }
    // The conversion window while Convert runs it, else null.
    ui::CConversionDlg* GetConversionDlg() const { return m_conversionDlg; }
    // The options sheet while Options shows it, else null.
    ui::CPptOptionsSheet* GetOptionsSheet() const { return m_optionsSheet; }

    // The summary text of a format.
    static std::string FormatSummary(const CBaseVideoFormat& format);
    // The user's videos folder, else the documents folder.
    static std::string DefaultOutputFolder();

    // Closing: the output folder and the catalogue are saved.
    void done(int result) override;

protected:
    bool OnMessage(const platform::Message& msg, intptr_t& result) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void SetButtonPicture(QPushButton* button, const char* themeName, const char* fallback);
    void RebuildRows();
    void UpdateSummary();
    void ShowGuideTip(bool stepTwo);
    void OnFirstIdle();
    void OnAdd();
    void RunImportDialog();
    void OnRemove();
    void OnOptions();
    void OnSettings();
    void OnBrowse();
    void OnHelp();
    void OnAbout();
    void OnFormatChanged();
    void OnSelectionChanged();
    std::string ReadOutputFolder() const;
    bool EnsurePowerPointClosed();
    bool EnsureVariantsAvailable();
    void SaveSettings();

    RunRequest m_base;
    CPPTInfoArray m_list;
    CVideoSettings m_catalogue;
    std::string m_workFolder;
    std::vector<std::string> m_filesToLoad;
    std::unique_ptr<CImportUi> m_importUi;
    ui::CConversionDlg* m_conversionDlg = nullptr;
    ui::CPptOptionsSheet* m_optionsSheet = nullptr;
    std::atomic<bool> m_guideFirst{false};
    std::atomic<bool> m_guideSecond{false};
    bool m_settingsSaved = false;
    bool m_splash = false;

    QTreeWidget* m_listCtrl = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_options = nullptr;
    ui::CVelmoraComboBox* m_format = nullptr;
    QPushButton* m_settings = nullptr;
    QLabel* m_summary = nullptr;
    QLineEdit* m_output = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_convert = nullptr;
    QPushButton* m_help = nullptr;
    ui::CSlidePreviewCtrl* m_preview = nullptr;
};

} // namespace app
