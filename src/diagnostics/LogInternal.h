#pragma once
// Hand-over of the open log file to other programs (the viewer, the crash-report
// sender). Both take the log lock while they swap the file, so writers on other
// threads never see a closed stream: their lines are dropped meanwhile.
#include <string>

namespace diagnostics {

// Closes the file without the stop line. Returns false when no file was open.
bool SuspendLog();
// Reopens the log path for appending. Returns false when it cannot be opened.
bool ResumeLog();

// The path of the open log, for the crash report: a fixed buffer that lives as
// long as the process, or nullptr while no log is open. Safe in a signal handler.
const char* OpenLogPathForCrashReport();

} // namespace diagnostics
