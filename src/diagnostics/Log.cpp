// First working version of the log so that everything links; the full log with
// machine blocks, timestamps and crash-report hand-over replaces it.
#include "diagnostics/Log.h"

#include <cstdio>
#include <mutex>

#include "platform/Utf.h"

namespace {
std::mutex g_logLock;
FILE* g_log = nullptr;

void WriteUtf16(FILE* f, std::string_view text)
{
    std::u16string wide = platform::Utf8ToUtf16(text);
    for (char16_t c : wide) {
        if (c == u'\n') {
            std::fputc('\r', f);
            std::fputc(0, f);
        }
        std::fputc(c & 0xFF, f);
        std::fputc(c >> 8, f);
    }
}
} // namespace

bool OpenLog(const std::string& path)
{
    std::lock_guard lock(g_logLock);
    if (g_log)
        std::fclose(g_log);
    g_log = std::fopen(path.c_str(), "wb");
    if (!g_log)
        return false;
    std::fputc(0xFF, g_log);
    std::fputc(0xFE, g_log);
    std::fflush(g_log);
    return true;
}

void CloseLog()
{
    std::lock_guard lock(g_logLock);
    if (g_log)
        std::fclose(g_log);
    g_log = nullptr;
}

bool IsLogOpen()
{
    std::lock_guard lock(g_logLock);
    return g_log != nullptr;
}

void LogTraceText(std::string_view text)
{
    std::lock_guard lock(g_logLock);
    if (!g_log)
        return;
    WriteUtf16(g_log, text);
    WriteUtf16(g_log, "\n");
    std::fflush(g_log);
}
