// The conversion window: start of the run, reports, cancel, end of the run.
#include "ui/ConversionDlg.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "VelmoraLib/include/PPTInfo.h"
#include "platform/VORegistry.h"
#include "diagnostics/ErrorReport.h"
#include "diagnostics/Log.h"
#include "engine/RunBuilder.h"
#include "engine/RunDvdStep.h"
#include "engine/RunOutputs.h"
#include "engine/TotalConversion.h"
#include "progress/TaskHandler.h"
#include "formats/VideoFormat.h"
#include "platform/StrFormat.h"
#include "ui/BitmapCtrl.h"
#include "ui/QtDvdQuestions.h"
#include "ui/ShellOpen.h"
#include "ui/TasksTreeCtrl.h"
#include "ui/VelmoraMsgBox.h"

namespace ui {

namespace {

// For example, 3725 seconds gives "01:02:05". Hours are not wrapped, so 100 hours or more show
// three digits.
QString Hms(long seconds)
{
    return QString::fromStdString(StrFormat("%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                                            static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60)));
}

// Without auto-default, focusing a button does not make it take Enter. Enter stays with the
// explicit default: Cancel, or Next in manual mode.
QPushButton* MakeButton(const char* text, int id, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setAutoDefault(false);
    CVelmoraDlg::SetControlId(b, id);
    return b;
}

} // namespace

// Builds the widgets and timers only; the run starts in OnInitDialog, which DoModal calls.
CConversionDlg::CConversionDlg(CPPTInfoArray& list, CVideoSettings& catalogue, std::string outputFolder,
                               QWidget* mainWindow, RunRequest base, RunStarter starter)
    : CVelmoraDlg(mainWindow), m_list(list), m_catalogue(catalogue), m_outputFolder(std::move(outputFolder)),
      m_mainWindow(mainWindow), m_base(std::move(base)), m_starter(std::move(starter))
{
    // Later paths are built by appending to the folder (DvdFolder), so it must end in '/'. An
    // empty folder becomes "/".
    if (m_outputFolder.empty() || m_outputFolder.back() != '/')
        m_outputFolder += '/';
    if (!m_starter)
        m_starter = [](const ConversionParams& p) { return CTotalConversion::Start(p); };
    // The DVD questions get this window's IsAborted, so they can tell when the user has cancelled.
    m_dvdQuestions = std::make_unique<CQtDvdQuestions>(this, [this] { return IsAborted(); });

    setObjectName("conversionDlg");
    setWindowTitle("Conversion");
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(560, 390);

    m_listCaption = new QLabel("Task list", this);
    SetControlId(m_listCaption, IDC_LIST_CAPTION);
    m_tasks = new CTasksTreeCtrl(this);
    SetControlId(m_tasks, IDC_TASK_LIST);
    m_previewPlace = new QWidget(this);
    SetControlId(m_previewPlace, IDC_PREVIEW_PLACE);
    m_status = new QLabel(this);
    SetControlId(m_status, IDC_STATUS);
    m_status->setTextFormat(Qt::PlainText);
    m_warnings = new QLabel(this);
    SetControlId(m_warnings, IDC_WARNINGS);
    m_warnings->setTextFormat(Qt::PlainText);
    m_warnings->setWordWrap(true);
    m_warnings->setStyleSheet("color: #9a5b00;");
    m_warnings->hide();
    m_progress = new QProgressBar(this);
    SetControlId(m_progress, IDC_PROGRESS);
    m_elapsedLabel = new QLabel("Total elapsed:", this);
    SetControlId(m_elapsedLabel, IDC_ELAPSED_LABEL);
    m_elapsed = new QLabel("00:00:00", this);
    SetControlId(m_elapsed, IDC_ELAPSED);
    m_cancel = MakeButton("Cancel", IDC_CANCEL, this);
    m_openFolder = MakeButton("&Open Folder", IDC_OPEN_FOLDER, this);
    m_openFile = MakeButton("Open &File", IDC_OPEN_FILE, this);
    m_next = MakeButton("&Next", IDC_MANUAL_NEXT, this);
    m_finish = MakeButton("Finish", IDC_MANUAL_FINISH, this);
    // These buttons stay hidden until the end of the run or until manual mode.
    for (QWidget* w : {static_cast<QWidget*>(m_openFolder), static_cast<QWidget*>(m_openFile),
                       static_cast<QWidget*>(m_next), static_cast<QWidget*>(m_finish)})
        w->hide();
    m_cancel->setDefault(true);

    // The stack holds the task list and the preview page; OnManualMode switches between them.
    m_stack = new QStackedLayout;
    m_stack->addWidget(m_tasks);
    m_stack->addWidget(m_previewPlace);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_listCaption);
    outer->addLayout(m_stack, 1);
    outer->addWidget(m_warnings);
    outer->addWidget(m_status);
    outer->addWidget(m_progress);
    auto* row = new QHBoxLayout;
    row->addWidget(m_elapsedLabel);
    row->addWidget(m_elapsed);
    row->addStretch(1);
    row->addWidget(m_openFolder);
    row->addWidget(m_openFile);
    row->addWidget(m_next);
    row->addWidget(m_finish);
    row->addWidget(m_cancel);
    outer->addLayout(row);

    connect(m_cancel, &QPushButton::clicked, this, &CConversionDlg::OnCancel);
    connect(m_openFile, &QPushButton::clicked, this, &CConversionDlg::OnOpenFile);
    connect(m_openFolder, &QPushButton::clicked, this, &CConversionDlg::OnOpenFolder);
    connect(m_next, &QPushButton::clicked, this, &CConversionDlg::OnManualNext);
    connect(m_finish, &QPushButton::clicked, this, &CConversionDlg::OnManualFinish);

    m_totalTimer.setInterval(1000);
    // Counts whole seconds of the run. The label shows this total only while Next is hidden,
    // because in manual mode the label shows the manual time instead.
    connect(&m_totalTimer, &QTimer::timeout, this, [this] {
        ++m_totalElapsed;
        if (!m_next->isVisible())
            m_elapsed->setText(Hms(m_totalElapsed));
    });
    m_manualTimer.setInterval(1000);
    // Counts the recording time; OnManualNext starts it at Start and OnManualFinish stops it.
    connect(&m_manualTimer, &QTimer::timeout, this, [this] {
        ++m_manualElapsed;
        m_elapsed->setText(Hms(m_manualElapsed));
    });
}

CConversionDlg::~CConversionDlg()
{
    // A run still going (the window is destroyed without its end) is cancelled
    // and waited for, so that no engine thread reports to a dead window.
    if (m_run) {
        SetAbort();
        m_run->Wait();
        m_run.reset();
    }
}

int CConversionDlg::DoModal()
{
    // OnInitDialog must come before exec() so the subscription, the list and the run exist before
    // the event loop delivers any report.
    OnInitDialog();
    return exec();
}

void CConversionDlg::OnInitDialog()
{
    // A failed subscription is only logged and the run still starts.
    if (!GetTaskHandlerForWindows().Subscribe(GetSafeHwnd()))
        LogTrace("Could not subscribe conversion dialog to the task handler");
    SetBackground(QPixmap(":/ui/conversion-background.svg"));

    const CBaseVideoFormat* format = m_catalogue.FindFormat(m_catalogue.CurrentFormatID);
    m_tasks->BuildStateImages();
    const auto* mpeg = dynamic_cast<const CMpegVideoFormat*>(format);
    // The list is told about DVD image burning only for an MPEG format with BurnDVDImage set; any
    // other format, or none, gives false.
    m_tasks->Fill(m_list, m_catalogue.CurrentFormatID, mpeg && mpeg->BurnDVDImage);

    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    // The preview control is created here, after the constructor, so OnPreviewFrame checks it for
    // null.
    m_preview = new CBitmapCtrl(m_previewPlace);
    m_preview->setObjectName("manualPreview");
    auto* previewLayout = new QVBoxLayout(m_previewPlace);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->addWidget(m_preview);

    // Starts from the caller's base request and overwrites the fields this window owns. The window
    // serves as both the progress handler and the manual-control handler.
    RunRequest request = m_base;
    request.format = format;
    request.outputFolder = m_outputFolder;
    request.presentations = &m_list;
    request.progress = this;
    request.manualControl = this;
    request.tasks = &GetTaskHandlerForWindows();
    const RunPlan plan = BuildRun(request);
    // Warnings from building the run are shown before the run starts.
    for (const RunWarning& warning : plan.warnings)
        OnWarning(warning.presentationIndex, warning.text);
    ConversionParams params = plan.params;
    // Only a "Create DVD" run gets the DVD step, answered through m_dvdQuestions.
    if (IsDvd())
        params.Services.dvdStep = MakeDvdStep(m_dvdQuestions.get());
    // The starter's result becomes m_run; OnCancel and Abort treat a null run as nothing to stop.
    m_run = m_starter(params);

    m_totalElapsed = m_manualElapsed = 0;
    m_totalTimer.start();

    CVORegistry key = CVORegistry::App();
    // The counter starts at 3 and drops by one on each opening while above 0. So the values 3, 2
    // and 1 each show the tip once, and a 0 stays 0.
    const uint32_t count = key.ReadDword("ShowTooltipCount_MC", 3);
    if (count > 0)
        key.WriteDword("ShowTooltipCount_MC", count - 1);
    // The tip of the manual mode shows while the counter had starts left.
    m_tipFlag = count > 0;
}

QString CConversionDlg::GetStatusText() const
{
    return m_status->text();
}

// Coalesces reports from engine threads. exchange() returns true when a queued call is already
// pending; that call will read the newest value. For example, reports of 10, 11 and 12 arriving
// before the GUI runs produce one call that draws 12.
void CConversionDlg::OnProgress(double percent)
{
    m_pendingPercent.store(percent);
    if (m_percentQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before the value is read, so a report stored after this point
            // queues a new call instead of being lost.
            m_percentQueued.store(false);
            SetProgressNow(m_pendingPercent.load());
        },
        Qt::QueuedConnection);
}

void CConversionDlg::SetProgressNow(double percent)
{
    // Rounds to the nearest whole percent, so 49.5 shows as 50.
    m_progress->setValue(static_cast<int>(percent + 0.5));
    if (!m_mainWindow)
        return;
    // The main window's own title is saved once, on the first report, so it can be restored when
    // the window is no longer minimized.
    if (!m_mainTitleKept) {
        m_mainTitle = m_mainWindow->windowTitle();
        m_mainTitleKept = true;
    }
    // While the main window is minimized, its title shows the percent, for example "42.3% ".
    if (m_mainWindow->isMinimized())
        m_mainWindow->setWindowTitle(QString::fromStdString(StrFormat("%.1f%% ", percent)));
    else
        m_mainWindow->setWindowTitle(m_mainTitle);
}

void CConversionDlg::OnText(const std::string& text)
{
    const QString q = QString::fromStdString(text);
    // On the GUI thread (as from Abort) the text is set at once; from other threads it is queued
    // with the text captured by value.
    if (QThread::currentThread() == thread())
        SetTextNow(q);
    else
        QMetaObject::invokeMethod(this, [this, q] { SetTextNow(q); }, Qt::QueuedConnection);
}

void CConversionDlg::OnWarning(int presentationIndex, const std::string& text)
{
    std::string name;
    // An index out of range gives no prefix. Index 1 with the name "Intro" gives "Intro: "
    // followed by the text.
    if (presentationIndex >= 0 && static_cast<size_t>(presentationIndex) < m_list.GetCount())
        name = m_list.GetAt(static_cast<size_t>(presentationIndex)).Name;
    const QString line = QString::fromStdString((name.empty() ? std::string() : name + ": ") + text);
    if (QThread::currentThread() == thread())
        AddWarningNow(line);
    else
        QMetaObject::invokeMethod(this, [this, line] { AddWarningNow(line); }, Qt::QueuedConnection);
}

void CConversionDlg::AddWarningNow(const QString& line)
{
    const QString shown = m_warnings->text();
    // Each warning gets its own line, with the "Warning: " prefix.
    m_warnings->setText(shown.isEmpty() ? "Warning: " + line : shown + "\nWarning: " + line);
    m_warnings->show();
}

QString CConversionDlg::GetWarningsText() const
{
    return m_warnings->text();
}

void CConversionDlg::SetTextNow(const QString& text)
{
    m_status->setText(text);
    // repaint() shows the status at once, even when the GUI thread is busy right after.
    m_status->repaint();
}

void CConversionDlg::OnManualMode(int manual)
{
    // Calls from other threads are reposted to run on the GUI thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, manual] { OnManualMode(manual); }, Qt::QueuedConnection);
        return;
    }
    m_next->setVisible(manual != 0);
    m_finish->hide();
    m_elapsedLabel->setText(manual ? "Elapsed:" : "Total elapsed:");
    m_elapsed->setText("00:00:00");
    m_manualTimer.stop();
    m_cancel->setDefault(!manual);
    m_next->setDefault(manual != 0);
    // The "Start" caption also serves as state: OnManualNext and OnManualFinish compare the
    // button's text with it.
    m_next->setText("Start");
    if (manual)
        m_next->setFocus();
    m_listCaption->setText(manual ? "Preview" : "Task list");
    m_stack->setCurrentWidget(manual ? m_previewPlace : static_cast<QWidget*>(m_tasks));
    // The tip points at the Next button, and only while the registry counter allowed it when the
    // window opened.
    if (manual && m_tipFlag) {
        TipRecord tip{"Manual conversion", "Click to start the manual conversion", IDC_MANUAL_NEXT, 3, -1};
        SendMessage(ShowTooltipMessage(), reinterpret_cast<uintptr_t>(&tip), 0);
    }
    update();
}

void CConversionDlg::OnPreviewFrame(const platform::Bitmap& frame)
{
    // The frame is copied on the calling thread, so the caller's bitmap need not outlive this
    // call.
    QImage copy = ToQImage(frame);
    QMetaObject::invokeMethod(
        this,
        [this, copy] {
            if (m_preview)
                m_preview->SetPicture(copy);
        },
        Qt::QueuedConnection);
}

// Step reports from the task handler. For WM_TASK_END, wParam values other than 0 and 1 are
// ignored.
bool CConversionDlg::OnMessage(const platform::Message& msg, intptr_t& result)
{
    switch (msg.message) {
    case WM_TASK_BEGIN:
        m_tasks->BeginTask(static_cast<int>(msg.wParam));
        return true;
    case WM_TASK_END:
        if (msg.wParam == 0 || msg.wParam == 1)
            m_tasks->EndTask(static_cast<int>(msg.wParam));
        return true;
    case WM_TASK_END_CONVERSION:
        // Passing through uint32_t keeps the high bit, so failure codes come out negative and fail
        // the hr >= 0 test.
        OnEndConversion(static_cast<HRESULT>(static_cast<uint32_t>(msg.wParam)));
        return true;
    default:
        return CVelmoraDlg::OnMessage(msg, result);
    }
}

void CConversionDlg::reject()
{
    // Escape and the close box act as Cancel.
    OnCancel();
}

// With no run, or with the run's exit code unreadable or already set, the window simply closes.
// While the run is active, the user is asked first.
void CConversionDlg::OnCancel()
{
    if (!m_run) {
        done(IDC_CANCEL);
        return;
    }
    uint32_t code = 0;
    if (!m_run->GetExitCodeThread(code)) {
        LogTrace("\tFailed to get exit code");
        done(IDC_CANCEL);
        return;
    }
    LogTrace("m_hThread = 0x%08X, dwExitCode = 0x%08X", static_cast<uint32_t>(m_run->GetThreadId()), code);
    // After a confirmed abort the window stays open until the run's end is reported.
    if (code == STILL_ACTIVE) {
        CVelmoraMsgBox box(this, "Are you sure you want to cancel the conversion?", {}, MB_YESNO | MB_ICONQUESTION);
        if (box.DoModal() == IDYES)
            Abort();
        return;
    }
    done(IDC_CANCEL);
}

// While the run is active, it only requests the abort; the wait cursor stays until
// OnEndConversion, and Cancel is disabled against a second request. Otherwise the outputs are
// deleted at once.
void CConversionDlg::Abort()
{
    LogTrace("Aborting conversion...");
    OnText("Aborting conversion...");
    if (!m_run) {
        LogTrace("\tInvalid thread pointer");
        DeleteOutputs();
        return;
    }
    uint32_t code = 0;
    if (!m_run->GetExitCodeThread(code)) {
        LogTrace("\tFailed to get exit code");
        DeleteOutputs();
        return;
    }
    if (code == STILL_ACTIVE) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        SetAbort();
        m_cancel->setEnabled(false);
        return;
    }
    LogTrace("\tThread has already ended");
    DeleteOutputs();
}

void CConversionDlg::DeleteOutputs()
{
    // Only what this run made: the run forgot the list's outputs when it started.
    DeleteRunOutputs(m_list);
}

bool CConversionDlg::IsDvd() const
{
    return m_catalogue.CurrentFormatID == FORMAT_CREATE_DVD;
}

// This relies on the trailing '/' added by the constructor: "out/" gives "out/DVD/VIDEO_TS".
std::string CConversionDlg::DvdFolder() const
{
    return m_outputFolder + "DVD/VIDEO_TS";
}

void CConversionDlg::OnEndConversion(HRESULT hr)
{
    // The override cursor is restored only if Abort set one.
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    m_totalTimer.stop();
    if (m_run) {
        // Waits up to 1 s for the run's thread. On timeout, m_run is kept so the destructor waits
        // for it again.
        if (!m_run->Wait(1000)) {
            LogTrace("EndConversion timed out");
        } else {
            m_run.reset();
        }
    }

    // Every non-negative code counts as success, S_FALSE included.
    if (hr >= 0) {
        SetProgressNow(100);
        SetTextNow("Finished");
        m_cancel->setText("Close");
        m_cancel->setEnabled(true);
        m_openFolder->show();
        if (!IsDvd())
            m_openFile->show();
        // A video that lacks something is no plain success: the box says what.
        const std::string warnings = m_warnings->text().toStdString();
        CVelmoraMsgBox box(this,
                           warnings.empty() ? std::string("Conversion completed successfully!")
                                            : "Conversion completed, with warnings:\n\n" + warnings,
                           {}, MB_OK | (warnings.empty() ? MB_ICONINFORMATION : MB_ICONEXCLAMATION));
        // A non-DVD run offers the file and its folder, with the file as default. A DVD run offers
        // the folder unless hr is S_FALSE.
        if (!IsDvd()) {
            box.AddButton(IDC_OPEN_FILE, "&Open file");
            box.AddButton(IDC_OPEN_FOLDER, "Open &folder");
            box.SetDefaultButton(IDC_OPEN_FILE);
        } else if (hr != S_FALSE) {
            box.AddButton(IDC_OPEN_FOLDER, "Open &folder");
        }
        const int chosen = box.DoModal();
        if (chosen == IDC_OPEN_FILE)
            OnOpenFile();
        else if (chosen == IDC_OPEN_FOLDER)
            OnOpenFolder();
    } else if (hr == E_UNEXPECTED) {
        ReportError("Fatal error during conversion.");
        // Abort here takes its not-running branches, which delete what the run made.
        Abort();
        ShowFailureView();
    } else if (hr == E_ABORT) {
        LogTrace("Conversion aborted.");
        m_tasks->EndTask(1);
        SetTextNow("Conversion aborted.");
        m_cancel->setText("Close");
        // Whatever the cancelled run left behind goes: a cancelled run leaves no
        // output.
        DeleteOutputs();
        done(IDC_CANCEL);
    } else {
        ReportError("Error during conversion.");
        m_tasks->EndTask(1);
        ShowFailureView();
    }

    // When the main window is minimized, it is enabled and flashed for 1000 ms so the user sees
    // that the run ended.
    if (m_mainWindow && m_mainWindow->isMinimized()) {
        m_mainWindow->setEnabled(true);
        QApplication::alert(m_mainWindow, 1000);
    }
    LogTrace("Total conversion time: %s", Hms(m_totalElapsed).toStdString());
    LogTrace("-------------------------------");
}

void CConversionDlg::ShowFailureView()
{
    // OnManualMode(false) brings back the task list and hides Next and Finish, so a failure looks
    // the same after a manual run.
    OnManualMode(false);
    SetTextNow("Conversion failed.");
    m_cancel->setText("Close");
    m_cancel->setEnabled(true);
}

// Climbs from the current item to its top-level branch, whose task id is the presentation's index.
// No current item, or an index out of range, falls back to the first presentation; an empty list
// gives null.
const CPPTInfo* CConversionDlg::SelectedPresentation() const
{
    if (m_list.IsEmpty())
        return nullptr;
    QTreeWidgetItem* item = m_tasks->currentItem();
    while (item && item->parent())
        item = item->parent();
    const int index = item ? CTasksTreeCtrl::GetTaskId(item) : 0;
    if (index >= 0 && static_cast<size_t>(index) < m_list.GetCount())
        return &m_list.GetAt(static_cast<size_t>(index));
    return &m_list.GetAt(0);
}

void CConversionDlg::OnOpenFile()
{
    const CPPTInfo* p = SelectedPresentation();
    if (!p)
        return;
    // Also reached after this returns, when the opener ends with an error.
    const OpenFailed failed = [window = QPointer<CConversionDlg>(this)](const std::string& reason) {
        VelmoraMessageBox(window, "Could not open file.\n" + reason, MB_OK | MB_ICONERROR);
    };
    std::string reason;
    switch (ShellOpenFile(p->OutputFile, failed)) {
    case OpenResult::Opened: break;
    case OpenResult::NotFound: VelmoraMessageBox(this, "File not found.", MB_OK | MB_ICONERROR); break;
    case OpenResult::AccessDenied: VelmoraMessageBox(this, "Access denied.", MB_OK | MB_ICONERROR); break;
    case OpenResult::NoAssociation:
        // When the file type has no associated program, the "open with" choice is tried. A failure
        // with an empty reason shows no box.
        if (!ShellOpenWith(p->OutputFile, &reason)) {
            LogTrace("Open with was not used for %s", p->OutputFile);
            if (!reason.empty())
                VelmoraMessageBox(this, "Could not open file.\n" + reason, MB_OK | MB_ICONERROR);
        }
        break;
    case OpenResult::Failed: break;  // the opener could not start: failed has said why
    }
}

void CConversionDlg::OnOpenFolder()
{
    const OpenFailed failed = [window = QPointer<CConversionDlg>(this)](const std::string& reason) {
        VelmoraMessageBox(window, "Could not open the folder.\n" + reason, MB_OK | MB_ICONERROR);
    };
    // A DVD run shows its VIDEO_TS folder rather than one presentation's output.
    if (IsDvd()) {
        ShellShowItem(DvdFolder(), failed);
        return;
    }
    if (const CPPTInfo* p = SelectedPresentation())
        ShellShowItem(p->OutputFile, failed);
}

// The first click posts the start, turns the button into Next, shows Finish and starts the manual
// timer from 0. Each later click posts a step.
void CConversionDlg::OnManualNext()
{
    if (m_next->text() == "Start") {
        platform::PostThreadMessage(m_manualThread, WM_MANUAL_START, 0, 0);
        m_next->setText("Next");
        m_finish->show();
        m_manualElapsed = 0;
        m_manualTimer.start();
    } else {
        platform::PostThreadMessage(m_manualThread, WM_MANUAL_NEXT, 0, 0);
    }
}

void CConversionDlg::OnManualFinish()
{
    // Before Start nothing is being recorded that could be finished: the user
    // is told to start first, and the show keeps waiting.
    if (m_next->text() == "Start") {
        VelmoraMessageBox(this,
                          "The recording has not started yet. Click Start to record the slide show; Finish then "
                          "ends the video where you are, and Cancel stops the conversion.",
                          MB_OK | MB_ICONINFORMATION);
        return;
    }
    // Only the manual timer stops here; the label keeps the last manual time because Next stays
    // visible.
    platform::PostThreadMessage(m_manualThread, WM_MANUAL_FINISH, 0, 0);
    m_manualTimer.stop();
}

void CConversionDlg::changeEvent(QEvent* event)
{
    // Minimising the window minimises the main window, which takes it along.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_mainWindow) {
        // The window's own minimized state is undone. The main window is enabled, which allows it
        // to be minimized while this window is modal, and is then minimized.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        m_mainWindow->setEnabled(true);
        m_mainWindow->showMinimized();
    }
    CVelmoraDlg::changeEvent(event);
}

} // namespace ui
