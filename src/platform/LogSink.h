#pragma once
// Where the platform's own code sends its log lines. The platform knows no log
// file: the program's log plugs itself in here, and until it does every line is
// dropped.
#include <string_view>

#include "platform/StrFormat.h"

namespace platform {

// Receives one formatted line; called from any thread.
using LogSink = void (*)(std::string_view line);

// Sends the lines to sink from now on; nullptr drops them again.
void SetLogSink(LogSink sink);
bool HasLogSink();
// Hands one formatted line to the sink, if there is one.
void WriteLogLine(std::string_view line);

template <typename... Args>
void SinkTrace(std::string_view format, const Args&... args)
{
    if (!HasLogSink())
        return;
    if constexpr (sizeof...(Args) == 0)
        WriteLogLine(StrFormat(format));
    else
        WriteLogLine(StrFormat(format, args...));
}

} // namespace platform
