#pragma once
// Runs a tool (dvdauthor, spumux, xorriso, ...) as a child process, hands each
// line it prints to the caller and ends it early when asked to stop.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ProcessResult { Done, Failed, Stopped };

// args[0] is the program. Lines end at '\n' or '\r' (progress lines overwrite
// themselves with '\r'). When stop becomes true the child is sent SIGTERM by its
// PID, then SIGKILL if it lingers, and reaped. The last lines of output are kept
// in tail for error reports.
ProcessResult RunProcessLines(const std::vector<std::string>& args, const std::function<void(std::string_view)>& onLine,
                   const std::atomic<bool>& stop, std::string& tail);

} // namespace platform
