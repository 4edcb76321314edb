// Crashes on purpose, the way its first argument names, after installing the
// crash report like a front end does. The crash tests run it as a child process.
//
//   crasher <case> <report folder | -> <sender | -> [<log file>]
//
// "-" keeps the installation's default (the data folder; the sender's own name,
// looked up beside the executable and in PATH). With a log file the log is open
// when the program crashes, so the sender gets it too.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "diagnostics/ExceptionAttacher.h"
#include "diagnostics/Log.h"
#include "platform/BrokenPipe.h"

namespace {

// The faults happen for real even in a sanitizer build: the sanitizers would
// otherwise catch the null pointer and the division first and exit on their own.
#define CRASH_ON_PURPOSE __attribute__((noipa, no_sanitize("address", "undefined")))

CRASH_ON_PURPOSE void WriteTo(uintptr_t address)
{
    *reinterpret_cast<volatile int*>(address) = 1;
}

CRASH_ON_PURPOSE int ReadFrom(uintptr_t address)
{
    return *reinterpret_cast<volatile int*>(address);
}

CRASH_ON_PURPOSE int Recurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) // never true; keeps the compiler from seeing an endless loop
        return 0;
    return Recurse(depth + 1) + frame[0];
}

CRASH_ON_PURPOSE int Divide(int a, int b)
{
    return a / b;
}

CRASH_ON_PURPOSE void ThrowUncaught()
{
    throw std::runtime_error("thrown on purpose");
}

// A read from a mapped page beyond the end of an empty file.
int ReadBeyondFile()
{
    char name[] = "/tmp/crasher-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0)
        return 5;
    ::unlink(name);
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED)
        return 5;
    return ReadFrom(reinterpret_cast<uintptr_t>(page));
}

// The first thread writes to address 0; the second faults as soon as the first
// one's report exists, i.e. while it is being written.
void TwoFaults()
{
    std::string report = GetCrashReportPath();
    std::thread second([&report] {
        while (::access(report.c_str(), F_OK) != 0) {
        }
        ReadFrom(16);
    });
    std::thread first([] { WriteTo(0); });
    first.join();
    second.join();
}

} // namespace

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    // The tests want the report, not a core file.
    struct rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    if (argc < 4) {
        std::fprintf(stderr, "usage: crasher <case> <report folder|-> <sender|-> [<log file>]\n");
        return 2;
    }
    CrashReportSettings settings;
    settings.putBack = [] {
        static const char kLine[] = "put-back\n";
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    };
    if (std::strcmp(argv[2], "-") != 0)
        settings.folder = argv[2];
    if (std::strcmp(argv[3], "-") != 0)
        settings.sender = argv[3];
    if (!InstallExceptionAttacher(settings)) {
        std::fprintf(stderr, "crasher: cannot install the crash report\n");
        return 3;
    }
    if (argc > 4) {
        OpenLog(argv[4]);
        LogTrace("about to crash");
    }

    const std::string what = argv[1];
    if (what == "null-write")
        WriteTo(0);
    else if (what == "abort")
        std::abort();
    else if (what == "uncaught")
        ThrowUncaught();
    else if (what == "stack-overflow")
        return Recurse(0);
    else if (what == "illegal")
        __builtin_trap();
    else if (what == "divide")
        return Divide(7, 0);
    else if (what == "bus")
        return ReadBeyondFile();
    else if (what == "two-faults")
        TwoFaults();
    std::fprintf(stderr, "crasher: still alive after '%s'\n", what.c_str());
    return 4;
}
