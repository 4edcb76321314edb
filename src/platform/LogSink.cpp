/*
 * Holds the log sink in one atomic function pointer, which any thread reads and replaces without a
 * lock.
 */
#include "platform/LogSink.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<LogSink> g_sink {nullptr};

} // namespace

void SetLogSink(LogSink sink)
{
    g_sink.store(sink, std::memory_order_release);
}

bool HasLogSink()
{
    return g_sink.load(std::memory_order_acquire) != nullptr;
}

void WriteLogLine(std::string_view line)
{
    // Loaded once, so a sink that is cleared meanwhile is never called through null.
    if (LogSink sink = g_sink.load(std::memory_order_acquire))
        sink(line);
}

} // namespace platform
