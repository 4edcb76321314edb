// System block of the crash report (see CrashSystemInfo.h).
#include "diagnostics/CrashSystemInfo.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "diagnostics/CrashReportTime.h"
#include "diagnostics/MachineInfo.h"

namespace diagnostics {
namespace {

// Copies at most capacity - 1 characters and always terminates, so capacity must be at least 1. A
// longer text is cut: "abcdef" into 4 bytes gives "abc".
void CopyText(char* out, size_t capacity, const char* text)
{
    size_t n = 0;
    for (; text[n] != '\0' && n + 1 < capacity; ++n)
        out[n] = text[n];
    out[n] = '\0';
}

// Reads through iostreams and allocates, so it belongs to Gather's normal context. When nothing
// can be read the string is empty, and Gather then tries the second os-release path.
std::string ReadWholeFile(const char* path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Reads a small /proc file into buffer (terminated); signal-safe.
bool ReadProcFile(const char* path, char* buffer, size_t capacity)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t used = 0;
    // One byte is held back for the terminator. The loop ends at end of file, on an error other
    // than EINTR, or when the buffer is full, so a longer file is cut at capacity - 1 bytes.
    while (used + 1 < capacity) {
        ssize_t n = ::read(fd, buffer + used, capacity - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    buffer[used] = '\0';
    // An empty file reports false, the same as a file that cannot be opened.
    return used > 0;
}

// The number after "key" at the start of a line ("MemTotal:  16314828 kB").
bool FindNumber(const char* text, const char* key, uint64_t& value)
{
    size_t keyLength = 0;
    while (key[keyLength] != '\0')
        ++keyLength;
    // The key only counts at the start of a line, so a key text in the middle of another line is
    // passed over.
    for (const char* line = text; *line != '\0';) {
        size_t k = 0;
        while (k < keyLength && line[k] == key[k])
            ++k;
        if (k == keyLength) {
            const char* p = line + k;
            while (*p == ' ' || *p == '\t')
                ++p;
            // The first line that starts with key decides. If no digit follows the blanks, the
            // search ends with false and later lines are not tried.
            if (*p < '0' || *p > '9')
                return false;
            value = 0;
            // Digits are collected until the first non-digit: "MemTotal:  16314828 kB" yields
            // 16314828 and stops at the space before "kB".
            while (*p >= '0' && *p <= '9')
                value = value * 10 + static_cast<uint64_t>(*p++ - '0');
            return true;
        }
        while (*line != '\0' && *line != '\n')
            ++line;
        if (*line == '\n')
            ++line;
    }
    return false;
}

// The shift by 20 rounds down to whole mebibytes: 1572864 bytes give 1.
int64_t Megabytes(uint64_t bytes)
{
    return static_cast<int64_t>(bytes >> 20);
}

} // namespace

// Text fields whose source fails get "Unknown" or keep their empty defaults, so the signal handler
// can print every field without checks.
void CrashSystemInfo::Gather()
{
    // readlink does not terminate its result, hence the size - 1 and the explicit terminator. On
    // failure n is -1, so index 0 is terminated before "Unknown" is copied in.
    ssize_t n = ::readlink("/proc/self/exe", exePath, sizeof exePath - 1);
    exePath[n > 0 ? n : 0] = '\0';
    if (n <= 0)
        CopyText(exePath, sizeof exePath, "Unknown");

    // getpwuid_r keeps the record in the caller's buffer. A nonzero return and a null result (no
    // entry for the uid) both lead to "Unknown".
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        CopyText(userName, sizeof userName, found->pw_name);
    else
        CopyText(userName, sizeof userName, "Unknown");

    std::string osRelease = ReadWholeFile("/etc/os-release");
    if (osRelease.empty())
        osRelease = ReadWholeFile("/usr/lib/os-release");
    std::string pretty = OsPrettyName(osRelease);
    struct utsname u {};
    bool haveUname = ::uname(&u) == 0;
    // Without a pretty name, the kernel's system name is used, or "Linux" when uname failed as
    // well.
    if (pretty.empty())
        pretty = haveUname ? u.sysname : "Linux";
    CopyText(osName, sizeof osName, pretty.c_str());
    if (haveUname) {
        // Takes up to three dot-separated numbers from the release and drops everything from the
        // first other character. "6.8.0-45-generic" gives 6.8.0, and "5.15" gives 5.15.0.
        unsigned parts[3] = {};
        const char* p = u.release;
        for (int i = 0; i < 3 && *p >= '0' && *p <= '9'; ++i) {
            while (*p >= '0' && *p <= '9')
                parts[i] = parts[i] * 10 + static_cast<unsigned>(*p++ - '0');
            if (*p != '.')
                break;
            ++p;
        }
        SafeFormat(osVersion, sizeof osVersion, "%d.%d.%d", parts[0], parts[1], parts[2]);
        CopyText(servicePack, sizeof servicePack, u.version);
    }

    // sysconf returns -1 on failure, and at least one processor is always reported.
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    processors = online > 0 ? static_cast<int>(online) : 1;
#if defined(__x86_64__)
    processorType = 8664;
    // 2^47 bytes is 128 TiB. On other architectures addressSpace stays 0, and the rlimit test
    // below cannot lower it.
    addressSpace = uint64_t {1} << 47;
#elif defined(__aarch64__)
    processorType = 0xAA64;
    addressSpace = uint64_t {1} << 48;
#endif
    struct rlimit limit {};
    // A finite RLIMIT_AS smaller than the architecture's size replaces it: a 4 GiB limit makes the
    // report show 4096 MBytes.
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < addressSpace)
        addressSpace = limit.rlim_cur;
    utcOffset = LocalUtcOffset();
}

// Runs inside the fatal-signal handler (WriteReport). It therefore uses clock_gettime, open/read
// and static buffers rather than iostreams or std::string.
void WriteSystemBlock(CCrashReportFile& file, const CrashSystemInfo& info)
{
    // If the clock fails, when stays empty and the line reads "Error occurred at .".
    char when[40] = "";
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) == 0)
        FormatReportTime(static_cast<int64_t>(now.tv_sec), info.utcOffset, when, sizeof when);
    file.Format("Error occurred at %s.\r\n", when);
    file.Format("%s, run by %s.\r\n", info.exePath, info.userName);
    file.Format("Operating system:  %s (%s).\r\n", info.osName, info.osVersion);
    file.Format("Service Pack:  %s.\r\n", info.servicePack);
    file.Format("%d processor(s), type %d.\r\n", info.processors, info.processorType);

    // Static, so 8 KiB does not sit on the handler's 64 KiB alternate stack. The buffer is reused:
    // all meminfo values are taken before status overwrites it.
    static char text[8192];
    uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0, vmSize = 0;
    // A field missing from the file leaves its zero. MemFree is used only when MemAvailable is
    // absent.
    if (ReadProcFile("/proc/meminfo", text, sizeof text)) {
        FindNumber(text, "MemTotal:", total);
        if (!FindNumber(text, "MemAvailable:", available))
            FindNumber(text, "MemFree:", available);
        FindNumber(text, "SwapTotal:", swapTotal);
        FindNumber(text, "SwapFree:", swapFree);
    }
    if (ReadProcFile("/proc/self/status", text, sizeof text))
        FindNumber(text, "VmSize:", vmSize);
    // /proc reports kB, and multiplying by 1024 gives bytes. The free figures are clamped to their
    // totals so they never exceed them and load stays within 0..100.
    total *= 1024;
    available = available * 1024 < total ? available * 1024 : total;
    swapTotal *= 1024;
    swapFree = swapFree * 1024 < swapTotal ? swapFree * 1024 : swapTotal;
    vmSize *= 1024;
    // With 16 GiB total and 4 GiB available the result is 100 - 25 = 75. The free share rounds
    // down, so 33.3% free gives 67, and a zero total (meminfo unreadable) gives 0.
    uint64_t load = total > 0 ? 100 - available * 100 / total : 0;
    file.Format("%d%% memory in use.\r\n", load);
    file.Format("%d MBytes physical memory.\r\n", Megabytes(total));
    file.Format("%d MBytes physical memory free.\r\n", Megabytes(available));
    file.Format("%d MBytes paging file.\r\n", Megabytes(swapTotal));
    file.Format("%d MBytes paging file free.\r\n", Megabytes(swapFree));
    file.Format("%d MBytes user address space.\r\n", Megabytes(info.addressSpace));
    // What remains of addressSpace after VmSize, or 0 once VmSize reaches it.
    file.Format("%d MBytes user address space free.\r\n",
                Megabytes(vmSize < info.addressSpace ? info.addressSpace - vmSize : 0));
}

// Reads status anew on each call, so a tracer attached after start-up is seen. It has its own
// static buffer, and an unreadable file or a missing TracerPid line counts as no debugger.
bool DebuggerAttached()
{
    static char text[8192];
    uint64_t tracer = 0;
    return ReadProcFile("/proc/self/status", text, sizeof text) && FindNumber(text, "TracerPid:", tracer)
        && tracer != 0;
}

} // namespace diagnostics
