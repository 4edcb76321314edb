#pragma once
// The crash report. When the program dies of a fatal signal (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT) or of a C++ exception that nobody caught
// (std::terminate), a handler on an alternate stack writes "ERRORLOG.TXT" into
// the data folder: the fault, the machine, the registers, the bytes at the
// instruction pointer, the loaded modules and the stack. It then starts the
// crash-report sender with the application's name, the open log and the
// report, and ends the process with the signal's default action (so a core
// dump and the exit status are as they would have been without it).
//
// Everything the handler needs is prepared by InstallExceptionAttacher: the
// folder is created and opened, the buffer is static, the sender is looked up
// and its arguments laid out. After that the handler makes only
// async-signal-safe calls. Only the first fault of a run writes a report: a
// fault in another thread while the report is written waits for it to end
// the process; a fault inside the handler ends the process at once.
//
// A stack overflow can only be reported on a thread that has an alternate
// stack; the installing thread gets one.
#include <string>

#include "diagnostics/ErrorReport.h"

struct CrashReportSettings {
    // Folder of "ERRORLOG.TXT"; empty = the data folder, beside the log.
    std::string folder;
    // The crash-report sender: a name (looked for beside our executable, then
    // in PATH) or a path. Empty, or not found, = no sender.
    std::string sender = kReportSenderProgram;
    // Called first when the program dies, before the report is written: puts
    // back what the user would otherwise be left with (a terminal without
    // echo). Must be async-signal-safe; null = nothing.
    void (*putBack)() = nullptr;
};

// Call once at start-up from the main thread, before other threads start; a
// second call replaces the settings. False when the folder cannot be created or
// the handlers cannot be installed; the program then runs on without them.
bool InstallExceptionAttacher(const CrashReportSettings& settings = {});

// The path the report is written to ("" before installation).
std::string GetCrashReportPath();
