/*
 * Routes error messages for the user to an installable presenter, or to standard error when none
 * is installed. It also keeps the crash-report sender command under a lock. ReportErrorText logs
 * the message and, when a sender is set, asks through the presenter whether to send a report. A
 * Yes calls SendCrashReport, which suspends the log and starts the sender detached, resuming the
 * log only when starting fails.
 */
#include "diagnostics/ErrorReport.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "diagnostics/DetachedProcess.h"
#include "diagnostics/LogInternal.h"
#include "diagnostics/MachineInfo.h"
#include "platform/Process.h"

namespace {

class ConsolePresenter : public ErrorPresenter {
public:
    int ShowMessage(const std::string& text, MessageKind kind) override
    {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        // The console cannot ask, so a question is answered No and SendCrashReport is never
        // triggered from here.
        return kind == MessageKind::Ok ? IDOK : IDNO;
    }
};

ConsolePresenter g_consolePresenter;
// Atomic, so a presenter installed on one thread is seen by ReportErrorText on another. Null
// selects the console presenter.
std::atomic<ErrorPresenter*> g_presenter {nullptr};
std::mutex g_senderLock;
std::string g_sender;

// The base name of our executable, as the sender expects it.
std::string ApplicationName()
{
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink's result is not terminated, hence the explicit length. If it fails, the invocation
    // name is used. The base name follows: "/opt/app/bin/tool" gives "tool".
    std::string path = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string(program_invocation_name);
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void SetErrorPresenter(ErrorPresenter* presenter)
{
    g_presenter.store(presenter);
}

void SetErrorReportSender(const std::string& command)
{
    std::lock_guard lock(g_senderLock);
    g_sender = command;
}

std::string GetErrorReportSender()
{
    std::lock_guard lock(g_senderLock);
    return g_sender;
}

bool SendCrashReport()
{
    // A copy taken under the lock, so a concurrent SetErrorReportSender cannot change it while it
    // is in use.
    std::string sender = GetErrorReportSender();
    if (sender.empty() || !IsLogOpen())
        return false;
    std::string path = GetLogPath();
    // The memory figures are logged before the log is suspended, so they are part of the file the
    // sender receives.
    LogMemoryInfo();
    diagnostics::SuspendLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // The sender gets its arguments as they are (no shell, no quoting to undo);
    // the command line text below is what a reader of the log sees.
    std::string appName = ApplicationName();
    std::string program = platform::FindProgram(sender);
    // A sender that cannot be found counts as ENOENT, the same code StartDetachedProcess returns
    // for an empty program.
    int error = program.empty() ? ENOENT : diagnostics::StartDetachedProcess({program, appName, "/s", path});
    if (error != 0) {
        if (diagnostics::ResumeLog()) {
            std::string commandLine = StrFormat("%s \"%s\" /s \"%s\" ", sender, appName, path);
            LogTrace("\tCould not start the error report sender: %s", commandLine);
            LogTrace("\t%s", GetErrorText(error));
        }
    }
    // True even when starting failed, because there was a sender and an open log to hand over.
    return true;
}

int ReportErrorText(std::string_view message)
{
    // Cut to the log's message capacity less one, counted in UTF-16 units, so the logged and the
    // shown text are the same.
    std::string text(message.substr(0, diagnostics::FitUtf16Units(message, diagnostics::kLogMessageCapacity - 1)));
    LogTrace("MessageBox: %s", text);
    ErrorPresenter* presenter = g_presenter.load();
    if (presenter == nullptr)
        presenter = &g_consolePresenter;
    if (GetErrorReportSender().empty())
        return presenter->ShowMessage(text, MessageKind::Ok);
    text += "\nDo you want to send an error report?";
    int answer = presenter->ShowMessage(text, MessageKind::YesNoError);
    if (answer == IDYES)
        SendCrashReport();
    return answer;
}
