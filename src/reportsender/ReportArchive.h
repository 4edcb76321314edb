#pragma once
// Packs the files of an error report (the log, the crash report) into one zip
// archive for the user to send. Nothing is sent anywhere.
#include <string>
#include <vector>

namespace reportsender {

struct PackResult {
    std::string archive;                 // path of the archive; empty when none was made
    std::vector<std::string> packed;     // the attachments in it, in order
    std::vector<std::string> problems;   // "<file>: <reason>" for what could not be packed
};

// Writes <folder>/<appName>-error-report-<YYYYMMDD-HHMMSS>[-<n>].zip (never
// over an existing file) with each readable attachment under its file name;
// names that repeat get " (2)", " (3)", ... before the extension. The folder is
// created when missing. No archive is left behind when no attachment could be
// read or the archive could not be written.
PackResult PackReport(const std::string& appName, const std::vector<std::string>& attachments,
                      const std::string& folder);

} // namespace reportsender
