#pragma once
// The process-wide log: one UTF-16LE text file (BOM, CR LF) that every thread
// writes timestamped lines to. Every line is flushed at once, so the file is
// complete up to the last line even when the process dies.
//
// Any thread may call LogTrace and use LogScopeTimer; OpenLog, CloseLog and
// ShowLog belong to the user-interface thread. While no log is open every line
// is dropped silently.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/ElapsedTime.h"
#include "platform/StrFormat.h"

namespace diagnostics {

// A line holds at most this many UTF-16 units including the elapsed-time prefix
// and a terminator; longer lines are cut at a character boundary.
constexpr size_t kLogLineCapacity = 10240;
// The same limit for scope-timer names and message-box texts.
constexpr size_t kLogMessageCapacity = 1040;

// Length in bytes of the longest leading part of text (UTF-8) that takes at most
// maxUnits UTF-16 units and does not split a character.
size_t FitUtf16Units(std::string_view text, size_t maxUnits);

} // namespace diagnostics

// ${XDG_DATA_HOME:-~/.local/share}/Korvane/Korvane_log.txt
std::string GetDefaultLogPath();

// Creates missing folders, creates or truncates the file and writes the start
// line. False when the file cannot be created or written; the log then stays
// closed and the program runs on without it.
bool OpenLog(const std::string& path);
// Writes the stop line and closes the file; nothing when no file is open.
void CloseLog();
bool IsLogOpen();
// The path given to the last OpenLog (kept for reopening).
std::string GetLogPath();

// When on, every line starts with the time elapsed since OpenLog and " - ".
void SetLogTimestamps(bool on);
bool GetLogTimestamps();

// Writes one already formatted line (the elapsed-time prefix is added here).
void LogTraceText(std::string_view text);

template <typename... Args>
void LogTrace(std::string_view format, const Args&... args)
{
    if (!IsLogOpen())
        return;
    if constexpr (sizeof...(Args) == 0)
        LogTraceText(StrFormat(format));
    else
        LogTraceText(StrFormat(format, args...));
}

// Closes the log, opens it in the desktop's viewer (xdg-open) and reopens it for
// appending about a second later. A log that is not open is only shown, when
// its file exists.
void ShowLog();

// The system's text for an errno value; "Unknown error: %08x (%d)" when there
// is none.
std::string GetErrorText(int code);
// Logs "Last Error: %s" with the text of the calling thread's errno.
void LogLastError();

// Logs its name when created and "End <name> - <elapsed time>" when destroyed.
class LogScopeTimer {
public:
    template <typename... Args>
    explicit LogScopeTimer(std::string_view format, const Args&... args)
    {
        if constexpr (sizeof...(Args) == 0)
            Start(StrFormat(format));
        else
            Start(StrFormat(format, args...));
    }
    ~LogScopeTimer();
    LogScopeTimer(const LogScopeTimer&) = delete;
    LogScopeTimer& operator=(const LogScopeTimer&) = delete;

private:
    void Start(std::string name);

    std::string m_name;
    int64_t m_start = 0;
};
