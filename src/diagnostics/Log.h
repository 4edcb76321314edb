#pragma once
// The process-wide log: one UTF-16LE text file (BOM, CR LF) that every thread
// writes timestamped lines to. Every line is flushed at once.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/StrFormat.h"

bool OpenLog(const std::string& path);
void CloseLog();
bool IsLogOpen();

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
