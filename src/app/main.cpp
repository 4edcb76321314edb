// korvane-desktop: the desktop window of Korvane. The "korvane" command starts
// it when it is run without a subcommand on a desktop.
#include <QApplication>

#include "app/KorvaneApp.h"
#include "diagnostics/ErrorReport.h"
#include "diagnostics/ExceptionAttacher.h"
#include "engine/DefaultServices.h"
#include "platform/BrokenPipe.h"

int main(int argc, char** argv)
{
    // A write to a peer that has gone fails with EPIPE; it never ends the program.
    platform::ReportBrokenPipesAsErrors();
    // A crash leaves a report and starts the sender, which also takes the
    // reports of errors the program survives.
    InstallExceptionAttacher();
    SetErrorReportSender(kReportSenderProgram);
    QApplication application(argc, argv);
    QApplication::setApplicationName("Korvane");
    QApplication::setApplicationVersion(KORVANE_VERSION);
    QApplication::setDesktopFileName("korvane");
    QStringList args = QApplication::arguments();
    args.removeFirst();
    // The components of a conversion run are wired here, at the top.
    RunRequest base;
    base.services = DefaultConversionServices();
    app::CKorvaneApp korvane(base);
    return korvane.InitInstance(args);
}
