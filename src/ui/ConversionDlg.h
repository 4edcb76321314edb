#pragma once
// The conversion window: starts the run when it opens and shows it — a task
// list with a branch per presentation, a progress bar, a status line and the
// elapsed time; Cancel asks for confirmation and cancels the run; at the end it
// offers to open the produced file or its folder. For a manual conversion the
// task list gives way to a live preview with Start / Next / Finish.
//
// Progress, status and preview reports arrive on engine threads and reach the
// widgets through queued calls; step reports arrive as messages posted by the
// process-wide task handler.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/ConversionParams.h"
#include "engine/RunRequest.h"
#include "progress/ManualControlHandler.h"
#include "progress/ProgressHandler.h"
#include "platform/HResult.h"
#include "platform/Thread.h"
#include "ui/VelmoraDlg.h"

class CPPTInfo;
class CPPTInfoArray;
class CVideoSettings;
class CTotalConversion;

class QStackedLayout;

namespace ui {

class CBitmapCtrl;
class CQtDvdQuestions;
class CTasksTreeCtrl;

// Control ids of the window.
enum ConversionControl : int {
    IDC_CANCEL = 2,
    IDC_OPEN_FILE = 1002,
    IDC_MANUAL_NEXT = 1006,
    IDC_MANUAL_FINISH = 1007,
    IDC_OPEN_FOLDER = 1015,
    IDC_TASK_LIST = 1029,
    IDC_PROGRESS = 1030,
    IDC_STATUS = 1031,
    IDC_ELAPSED = 1032,
    IDC_LIST_CAPTION = 1059,
    IDC_PREVIEW_PLACE = 1060,
    IDC_ELAPSED_LABEL = 1068,
    IDC_WARNINGS = 1069,
};

class CConversionDlg : public CVelmoraDlg, public CProgressHandler, public CManualControlHandler {
    Q_OBJECT
public:
    // Starts the run; the default is CTotalConversion::Start.
    using RunStarter = std::function<std::unique_ptr<CTotalConversion>(const ConversionParams&)>;

    // base: what the run is requested with besides the list, the format, the
    // folder and the handlers (work folder base, services); the run builder
    // makes the run's parameters from it.
    CConversionDlg(CPPTInfoArray& list, CVideoSettings& catalogue, std::string outputFolder, QWidget* mainWindow,
                   RunRequest base = {}, RunStarter starter = {});
    ~CConversionDlg() override;

    // Opens the window (which starts the run) and runs it modally.
    int DoModal();


    // CProgressHandler (engine threads).
    void OnProgress(double percent) override;
    void OnText(const std::string& text) override;
    // What a presentation's video lacks: shown under the task list and in the
    // box at the end of the run.
    void OnWarning(int presentationIndex, const std::string& text) override;
    // CManualControlHandler: the manual conversion's thread, which
    // Start/Next/Finish post to (any thread).
    void SetManualThread(platform::ThreadId thread) override { m_manualThread.store(thread); }
    void OnManualMode(int manual) override;
    void OnPreviewFrame(const platform::Bitmap& frame) override;

    CTasksTreeCtrl* GetTaskList() const { return m_tasks; }
    QProgressBar* GetProgressBar() const { return m_progress; }
    QString GetStatusText() const;
    // The warnings shown so far, one a line.
    QString GetWarningsText() const;
    QPushButton* GetCancelButton() const { return m_cancel; }
    bool HasRun() const { return m_run != nullptr; }
    // Who answers the DVD step's questions of a "Create DVD" run.
    CQtDvdQuestions* GetDvdQuestions() const { return m_dvdQuestions.get(); }

protected:
    bool OnMessage(const platform::Message& msg, intptr_t& result) override;
    void reject() override;
    void changeEvent(QEvent* event) override;

private:
    void OnInitDialog();
    void OnCancel();
    void Abort();
    void DeleteOutputs();
    void OnEndConversion(HRESULT hr);
    void ShowFailureView();
    void OnOpenFile();
    void OnOpenFolder();
    void OnManualNext();
    void OnManualFinish();
    void SetProgressNow(double percent);
    void SetTextNow(const QString& text);
    void AddWarningNow(const QString& line);
    const CPPTInfo* SelectedPresentation() const;
    bool IsDvd() const;
    std::string DvdFolder() const;

    CPPTInfoArray& m_list;
    CVideoSettings& m_catalogue;
    std::string m_outputFolder;
    QWidget* m_mainWindow;
    RunRequest m_base;
    RunStarter m_starter;
    std::unique_ptr<CQtDvdQuestions> m_dvdQuestions;
    std::unique_ptr<CTotalConversion> m_run;
    std::atomic<platform::ThreadId> m_manualThread{};
    long m_totalElapsed = 0;
    long m_manualElapsed = 0;
    bool m_mainTitleKept = false;
    QString m_mainTitle;
    bool m_tipFlag = false;

    // Latest reports from engine threads, drawn by one queued call at a time.
    std::atomic<double> m_pendingPercent{0};
    std::atomic<bool> m_percentQueued{false};

    CTasksTreeCtrl* m_tasks = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_warnings = nullptr;  // hidden until a warning comes
    QLabel* m_elapsedLabel = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_listCaption = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_openFolder = nullptr;
    QPushButton* m_openFile = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
    QWidget* m_previewPlace = nullptr;
    QStackedLayout* m_stack = nullptr;
    CBitmapCtrl* m_preview = nullptr;
    QTimer m_totalTimer;   // 101
    QTimer m_manualTimer;  // 102
};

} // namespace ui
