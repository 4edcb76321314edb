// Start-up and exit of the desktop application.
#include "app/KorvaneApp.h"

#include <QApplication>
#include <QStyleFactory>

#include <filesystem>

#include "VelmoraLib/include/Presentation.h"
#include "VelmoraLib/include/TaskManager.h"
#include "app/KorvaneDlg.h"
#include "diagnostics/ErrorReport.h"
#include "diagnostics/Log.h"
#include "diagnostics/MachineInfo.h"
#include "office/Office.h"
#include "ui/QtErrorPresenter.h"
#include "ui/VelmoraMsgBox.h"

namespace app {

bool CKorvaneApp::IsAnotherInstanceRunning()
{
    CTaskManager tasks;
    return tasks.IsAnotherInstanceRunning();
}

int CKorvaneApp::InitInstance(const QStringList& args)
{
    // 1. Every setting lives under software/Velmora/Korvane of the user's store
    //    (the store's application key).
    // 2. One instance at a time.
    if (IsAnotherInstanceRunning()) {
        ui::VelmoraMessageBox(nullptr, "The software is already running.", ui::MB_OK | ui::MB_ICONINFORMATION);
        return 1;
    }
    // 3. The log.
    const std::string logPath = GetDefaultLogPath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(logPath).parent_path(), ec);
    OpenLog(logPath);
    SetLogTimestamps(true);

    ui::CQtErrorPresenter presenter;
    SetErrorPresenter(&presenter);
    SetPowerPointMessageBox([&presenter](const std::string& text) { presenter.ShowOk(text); });

    int code = 0;
    {
        // 4. The whole run is timed.
        LogScopeTimer timer("Korvane");
        // 5. Version and machine.
        LogTrace("Product Version: %d.%d.%d.%d", 3, 1, 2, 13);
        LogOSVersionInfo();
        LogProcessorInfo();
        LogDisplayInfo();
        LogMemoryInfo();
        // 6. One consistent style for every control.
        if (QStyle* style = QStyleFactory::create("Fusion"))
            QApplication::setStyle(style);

        // 8. Files named on the command line load into the list; otherwise the
        //    splash shows while the window opens.
        CKorvaneDlg dialog(nullptr, m_base);
        presenter.SetOwner(&dialog);
        for (const QString& arg : args)
            dialog.AddFileToLoad(std::filesystem::absolute(arg.toStdString(), ec).lexically_normal().string());
        dialog.EnableSplash(args.isEmpty());
        // 9. The main window is the application.
        try {
            dialog.DoModal();
        } catch (const std::exception& e) {
            LogTrace("Unhandled exception");
            LogTrace("\t%s", e.what());
            ReportError("Fatal error occurred in Korvane.exe.");
            code = 1;
        } catch (...) {
            LogTrace("Unhandled exception");
            LogTrace("\tnot a standard exception");
            ReportError("Fatal error occurred in Korvane.exe.");
            code = 1;
        }
        presenter.SetOwner(nullptr);
    }
    return ExitInstance(code);
}

int CKorvaneApp::ExitInstance(int code)
{
    office::ShutdownOffice();
    SetPowerPointMessageBox({});
    SetErrorPresenter(nullptr);
    CloseLog();
    return code;
}

} // namespace app
