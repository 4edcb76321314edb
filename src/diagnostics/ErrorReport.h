#pragma once
// Error messages for the user and the hand-over of the log to the crash-report
// sender.
//
// ReportError logs "MessageBox: <text>" and shows the text through the presenter
// the front end installed (the desktop front end shows a message box); without
// one the text goes to standard error. When a sender is configured the user is
// asked whether to send an error report, and a Yes starts the sender.
#include <string>
#include <string_view>

#include "diagnostics/Log.h"
#include "platform/HResult.h"
#include "platform/StrFormat.h"

enum class MessageKind {
    Ok,         // an OK button, no icon
    YesNoError, // Yes and No buttons with the error icon
};

class ErrorPresenter {
public:
    virtual ~ErrorPresenter() = default;
    // Shows text and returns IDOK, IDYES or IDNO.
    virtual int ShowMessage(const std::string& text, MessageKind kind) = 0;
};

// Installs the presenter (not owned; it must outlive its installation).
// nullptr restores the default, which prints to standard error and answers
// IDOK, or IDNO to a question, since nobody can answer it.
void SetErrorPresenter(ErrorPresenter* presenter);

// The program that packs the log and the crash report for the user to send.
inline constexpr const char* kReportSenderProgram = "brandle";

// The command of the crash-report sender: a name is looked for beside our
// executable first, then in PATH; a path is used as it stands. Empty = none.
void SetErrorReportSender(const std::string& command);
std::string GetErrorReportSender();

// Closes the log and starts the sender with the arguments
// <application name> /s <log path>. The log stays closed when the sender runs
// (it owns the file from then on); when the sender cannot be started the log is
// reopened for appending. False when there is no sender or no open log.
bool SendCrashReport();

int ReportErrorText(std::string_view message);

template <typename... Args>
int ReportError(std::string_view format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0)
        return ReportErrorText(StrFormat(format));
    else
        return ReportErrorText(StrFormat(format, args...));
}
