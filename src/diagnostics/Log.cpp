#include "diagnostics/Log.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "diagnostics/DetachedProcess.h"
#include "diagnostics/LogInternal.h"
#include "platform/LogSink.h"
#include "platform/UserFolders.h"
#include "platform/Utf16TextFile.h"

namespace diagnostics {
namespace {

// Set while a file is open; lets LogTrace skip formatting without the lock.
std::atomic<bool> g_logOpen {false};

// The log lock serialises writing a line and flushing it, and guards the file
// and its path against the hand-over to other programs.
std::mutex g_logLock;
platform::Utf16TextFile g_logFile;
std::string g_logPath;
std::atomic<int64_t> g_startCounter {0};
std::atomic<bool> g_timestamps {false};
// A copy of g_logPath that a signal handler may read (empty when too long).
char g_crashLogPath[4096];

// Caller holds g_logLock.
void WriteRaw(std::string_view text)
{
    g_logFile.Write(text);
    g_logFile.Flush();
}

std::string BannerLine(const char* format)
{
    return StrFormat(format, FormatDateTime(static_cast<int64_t>(std::time(nullptr))));
}

} // namespace

size_t FitUtf16Units(std::string_view text, size_t maxUnits)
{
    // Every UTF-8 sequence is at least as long in bytes as in UTF-16 units.
    if (text.size() <= maxUnits)
        return text.size();
    size_t units = 0;
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        size_t len = 1;
        size_t need = 1;
        if (b >= 0xF0 && b < 0xF8) { len = 4; need = 2; }
        else if (b >= 0xE0 && b < 0xF0) len = 3;
        else if (b >= 0xC0 && b < 0xE0) len = 2;
        // A truncated or malformed sequence is written byte by byte as U+FFFD.
        for (size_t k = 1; k < len; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                len = 1;
                need = 1;
                break;
            }
        }
        if (units + need > maxUnits)
            break;
        units += need;
        i += len;
    }
    return i;
}

const char* OpenLogPathForCrashReport()
{
    if (!g_logOpen.load(std::memory_order_acquire) || g_crashLogPath[0] == '\0')
        return nullptr;
    return g_crashLogPath;
}

bool SuspendLog()
{
    std::lock_guard lock(g_logLock);
    if (!g_logFile.IsOpen())
        return false;
    g_logOpen.store(false, std::memory_order_release);
    g_logFile.Close();
    return true;
}

bool ResumeLog()
{
    std::lock_guard lock(g_logLock);
    if (g_logFile.IsOpen())
        return true;
    if (g_logPath.empty() || !g_logFile.Open(g_logPath, platform::Utf16TextFile::Mode::Append))
        return false;
    g_logOpen.store(true, std::memory_order_release);
    return true;
}

} // namespace diagnostics

using namespace diagnostics;

std::string GetDefaultLogPath()
{
    return platform::DataHomeFolder() + "/Korvane/Korvane_log.txt";
}

bool OpenLog(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);

    std::lock_guard lock(g_logLock);
    g_logOpen.store(false, std::memory_order_release);
    g_logFile.Close();
    g_logPath = path;
    size_t copied = path.size() < sizeof g_crashLogPath ? path.size() : 0;
    std::memcpy(g_crashLogPath, path.data(), copied);
    g_crashLogPath[copied] = '\0';
    if (path.empty() || !g_logFile.Open(path, platform::Utf16TextFile::Mode::Write))
        return false;
    g_startCounter.store(ReadCounter());
    WriteRaw(BannerLine(" --------- Log Started - %s ----------\n"));
    g_logOpen.store(true, std::memory_order_release);
    // The platform's own lines go to this log from now on.
    platform::SetLogSink(&LogTraceText);
    return true;
}

void CloseLog()
{
    std::lock_guard lock(g_logLock);
    if (!g_logFile.IsOpen())
        return;
    g_logOpen.store(false, std::memory_order_release);
    WriteRaw(BannerLine(" --------- Log Stopped - %s ----------\n"));
    g_logFile.Close();
}

bool IsLogOpen()
{
    return g_logOpen.load(std::memory_order_acquire);
}

std::string GetLogPath()
{
    std::lock_guard lock(g_logLock);
    return g_logPath;
}

void SetLogTimestamps(bool on)
{
    g_timestamps.store(on);
}

bool GetLogTimestamps()
{
    return g_timestamps.load();
}

void LogTraceText(std::string_view text)
{
    if (!IsLogOpen())
        return;
    int64_t now = ReadCounter();
    // Prefix and cut are worked out before the lock is taken; lines of different
    // threads may therefore reach the file slightly out of timestamp order.
    char prefix[64];
    size_t prefixLength = 0;
    if (g_timestamps.load(std::memory_order_relaxed)) {
        prefixLength = FormatElapsedTime(now - g_startCounter.load(std::memory_order_relaxed), prefix,
                                         sizeof prefix - 3);
        std::memcpy(prefix + prefixLength, " - ", 3);
        prefixLength += 3;
    }
    std::string_view line = text.substr(0, FitUtf16Units(text, kLogLineCapacity - 1 - prefixLength));

    std::lock_guard lock(g_logLock);
    if (!g_logFile.IsOpen())
        return;
    g_logFile.Write(std::string_view(prefix, prefixLength));
    g_logFile.Write(line);
    g_logFile.Write("\n");
    g_logFile.Flush();
}

void ShowLog()
{
    std::string path = GetLogPath();
    if (path.empty())
        return;
    bool wasOpen = SuspendLog();
    std::error_code ec;
    if (!wasOpen && !std::filesystem::is_regular_file(path, ec))
        return; // nothing was ever written there
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    StartDetachedProcess({"xdg-open", path});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (wasOpen)
        ResumeLog();
}
