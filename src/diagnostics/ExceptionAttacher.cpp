// The fatal-signal handler that writes the crash report and starts the
// crash-report sender (see ExceptionAttacher.h).
#include "diagnostics/ExceptionAttacher.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

#include "diagnostics/CrashContext.h"
#include "diagnostics/CrashModules.h"
#include "diagnostics/CrashReportFile.h"
#include "diagnostics/CrashStackDump.h"
#include "diagnostics/CrashSystemInfo.h"
#include "diagnostics/FaultDescription.h"
#include "diagnostics/Log.h"
#include "diagnostics/LogInternal.h"
#include "diagnostics/SafeMemory.h"
#include "platform/Process.h"

// Passed to posix_spawn so that the sender inherits our environment.
extern char** environ;

namespace {

using namespace diagnostics;

// SIGABRT is included so that std::terminate, which ends in abort, also produces a report.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// The alternate stack lets the handler run after a stack overflow has used up the thread's own
// stack.
constexpr size_t kAltStackSize = 64 * 1024;
constexpr const char* kReportName = "ERRORLOG.TXT";
// O_TRUNC makes each crash replace the previous report. O_DSYNC pushes every write to the device
// so the text survives the process ending right afterwards.
constexpr int kReportFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_DSYNC;
// A report that does not finish within this time (a lock that never comes
// free) must not keep a dead program alive.
constexpr unsigned kReportTimeLimitSeconds = 60;

// Everything the handler reads, prepared at installation. Static storage.
struct Attacher {
    // Opened at installation, so the handler can create the report with openat without resolving
    // the folder path again.
    int folderFd = -1;
    char folder[4096] = "";
    char reportPath[4096] = "";
    char shortName[256] = "Unknown"; // executable name without extension
    char appName[256] = "Unknown";   // executable name
    char description[256] = "";
    CrashSystemInfo system;
    ProgramIdentity program;
    char sender[4096] = "";
    // Room for sender, application name, log, report and the terminating null.
    char* argv[5] = {};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool spawnReady = false;
    void* altStack = nullptr;
    // Optional callback the handler runs before writing. It is atomic because installation may
    // store it while another thread faults.
    std::atomic<void (*)()> putBack{nullptr};
};

Attacher g;
CCrashReportFile g_report;
// The thread that writes the report; 0 until the first fault.
std::atomic<pid_t> g_reporter {0};
// The thread that is ending through std::terminate with an exception in flight.
std::atomic<pid_t> g_terminating {0};
// Written by OnTerminate in normal context and read by the handler. Static storage avoids any
// allocation during the crash.
char g_exceptionLine[2048];
// The handler found at installation, called after OnTerminate has recorded the exception.
std::terminate_handler g_previousTerminate = nullptr;

void CopyText(char* out, size_t capacity, const char* text)
{
    size_t n = 0;
    for (; text[n] != '\0' && n + 1 < capacity; ++n)
        out[n] = text[n];
    out[n] = '\0';
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// The kernel thread id differs for each thread, which the compare-exchanges on g_reporter and
// g_terminating need.
pid_t CurrentThreadId()
{
    return ::gettid();
}

// ---- the report -------------------------------------------------------------

int CreateReportFile()
{
    // The descriptor from installation is tried first. Otherwise the folder is recreated (mkdir's
    // result ignored) and the report is opened by path.
    int fd = g.folderFd >= 0 ? ::openat(g.folderFd, kReportName, kReportFlags, 0644) : -1;
    if (fd < 0) {
        // The folder may have been removed since start-up.
        ::mkdir(g.folder, 0755);
        fd = ::open(g.reportPath, kReportFlags, 0644);
    }
    return fd;
}

bool WriteReport(int signal, const siginfo_t* info, const void* context, bool uncaughtException)
{
    int fd = CreateReportFile();
    if (fd < 0) {
        static const char kMessage[] = "Error creating exception report\r\n";
        // write's result is ignored, since there is nowhere further to report to.
        [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        return false;
    }
    FaultPoint at = ReadFaultPoint(context);
    // Without siginfo, address and si_code read as 0, which also suppresses the access-violation
    // line below.
    auto address = reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr);
    int siCode = info != nullptr ? info->si_code : 0;
    // An uncaught C++ exception is described as such and not as the SIGABRT through which it
    // arrives.
    FaultDescription fault = uncaughtException ? FaultDescription {kCppException, ExceptionText(kCppException)}
                                               : DescribeSignal(signal, siCode, address, at.stack);
    char module[256];
    ModuleNameAt(at.instruction, g.program, module, sizeof module);

    CCrashReportFile& f = g_report;
    f.Begin(fd);
    f.Format("%s caused %s (0x%08x) \r\nin module %s at %04x:%016llx.\r\n\r\n", g.shortName, fault.text, fault.code,
             module, at.codeSegment, static_cast<uint64_t>(at.instruction));
    f.Format("Exception handler called in ExceptionAttacher - %s.\r\n",
             uncaughtException ? "std::terminate" : SignalName(signal));
    WriteSystemBlock(f, g.system);
    // Only a kernel-raised SIGSEGV (si_code > 0) carries a real fault address. One sent with kill
    // or raise has si_code <= 0.
    if (fault.code == kAccessViolation && signal == SIGSEGV && siCode > 0)
        f.Format("%s location %016llx caused an access violation.\r\n", at.write ? "Write to" : "Read from",
                 static_cast<uint64_t>(address));
    if (uncaughtException && g_exceptionLine[0] != '\0')
        f.Format("%s\r\n", static_cast<const char*>(g_exceptionLine));

    f.Text("\r\n");
    WriteContext(f, context);
    f.Format("\r\nBytes at %s:\r\n", InstructionPointerLabel());
    for (uintptr_t i = 0; i < 16; ++i) {
        unsigned char byte = 0;
        if (SafeRead(at.instruction + i, &byte, 1))
            f.Format("%02x ", byte);
        else
            f.Text("?? ");
    }
    f.Text("\r\n\r\n");
    WriteModuleList(f, g.program);
    WriteStackDump(f, at.stack);
    f.Format("\r\n===== [end of %s] =====\r\n", static_cast<const char*>(g.reportPath));
    f.Finish();
    return true;
}

// Starts the sender with <application name> [<log>] <report>; the child runs
// in a session of its own and outlives us.
void StartSender()
{
    // Both the sender path and the spawn objects must have been prepared at installation. Nothing
    // is allocated here.
    if (!g.spawnReady || g.sender[0] == '\0')
        return;
    size_t n = 0;
    g.argv[n++] = g.sender;
    g.argv[n++] = g.appName;
    // The log argument is added only when OpenLogPathForCrashReport returns a path, so the sender
    // gets three or four arguments.
    if (const char* log = OpenLogPathForCrashReport())
        g.argv[n++] = const_cast<char*>(log);
    g.argv[n++] = g.reportPath;
    g.argv[n] = nullptr;
    pid_t pid = 0;
    ::posix_spawn(&pid, g.sender, &g.actions, &g.attributes, g.argv, environ);
}

// Ends the process as the signal would have without us.
void EndWithDefaultAction(int signal, const siginfo_t* info)
{
    // SIG_DFL is set first, so the next delivery of this signal takes the default action instead
    // of entering the handler again.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // A fault raised by an instruction comes back when the handler returns and
    // the instruction runs again; that gives the core dump the faulting state.
    if (info != nullptr && info->si_code > 0 && signal != SIGABRT)
        return;
    // Software-sent signals (si_code <= 0) and SIGABRT would not recur. They are unblocked,
    // because the handler's mask blocks everything but SIGALRM, and raised again. _exit with 128 +
    // signal follows in case the default action does not end the process.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    // The first thread to store its id writes the report. When the exchange fails, reporter holds
    // the id of the thread that won.
    const pid_t self = CurrentThreadId();
    pid_t reporter = 0;
    if (!g_reporter.compare_exchange_strong(reporter, self)) {
        // Another thread is writing the report and will end the process. (This
        // thread cannot fault again inside its own handler: every signal but
        // the watchdog's is blocked there, so the kernel ends the process.)
        if (reporter != self) {
            // Any other faulting thread sleeps until the reporter ends the process.
            for (;;)
                ::pause();
        }
        // The reporting thread arriving a second time goes straight to the default action without
        // writing again.
        EndWithDefaultAction(signal, info);
        return;
    }

    // SIGALRM is left unblocked by the handler's mask and given its default action. A report that
    // takes longer than 60 seconds is therefore ended by the alarm.
    struct sigaction alarmAction {};
    alarmAction.sa_handler = SIG_DFL;
    sigemptyset(&alarmAction.sa_mask);
    ::sigaction(SIGALRM, &alarmAction, nullptr);
    ::alarm(kReportTimeLimitSeconds);

    // The report's calls may change errno, so it is restored before the default action.
    int savedErrno = errno;
    if (void (*putBack)() = g.putBack.load())
        putBack();
    // An abort counts as an uncaught exception only when OnTerminate recorded this same thread;
    // any other abort is reported as a plain SIGABRT.
    bool uncaught = signal == SIGABRT && g_terminating.load() == self;
    // No sender is started when the report file could not be created or a debugger is attached.
    if (WriteReport(signal, info, context, uncaught) && !DebuggerAttached())
        StartSender();
    errno = savedErrno;
    EndWithDefaultAction(signal, info);
}

// ---- std::terminate -----------------------------------------------------------

// "Uncaught exception <type>: <what>" for the exception in flight.
void DescribeCurrentException(char* out, size_t capacity)
{
    // With no exception in flight, out is left unchanged.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr)
        return;
    const char* mangled = type->name();
    int status = -1;
    // The demangled name comes from malloc and is freed at the end. If demangling fails, the
    // mangled name is printed.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const char* name = status == 0 && demangled != nullptr ? demangled : mangled;
    const char* what = nullptr;
    try {
        // Rethrowing the current exception is how what() of a std::exception is reached. Other
        // types give only their name.
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    if (what != nullptr)
        SafeFormat(out, capacity, "Uncaught exception %s: %s", name, what);
    else
        SafeFormat(out, capacity, "Uncaught exception %s", name);
    std::free(demangled);
}

[[noreturn]] void OnTerminate()
{
    // Only the first terminating thread with an exception in flight records it, so g_exceptionLine
    // is written once.
    if (abi::__cxa_current_exception_type() != nullptr) {
        pid_t none = 0;
        if (g_terminating.compare_exchange_strong(none, CurrentThreadId()))
            DescribeCurrentException(g_exceptionLine, sizeof g_exceptionLine);
    }
    // The runtime's own handler tells standard error what was thrown, then aborts.
    if (g_previousTerminate != nullptr)
        g_previousTerminate();
    // abort raises SIGABRT, which OnFatalSignal turns into a report. This is also reached when the
    // previous handler returns or none was set.
    std::abort();
}

// ---- installation ---------------------------------------------------------------

void ParseVersion(const char* text, unsigned version[4])
{
    // Stops at the first character after a number that is not a dot. "2.1.7" fills three entries
    // and leaves the fourth as it was.
    for (int i = 0; i < 4; ++i) {
        version[i] = 0;
        while (*text >= '0' && *text <= '9')
            version[i] = version[i] * 10 + static_cast<unsigned>(*text++ - '0');
        if (*text != '.')
            break;
        ++text;
    }
}

// Gather runs here in normal context, so the handler finds program, user, system and address-space
// figures already filled.
void PrepareProgramIdentity()
{
    g.system.Gather();
    const char* exe = g.system.exePath;
    const char* slash = std::strrchr(exe, '/');
    const char* name = slash != nullptr ? slash + 1 : exe;
    // Names are taken only from a real path. With "Unknown" the default names remain.
    if (name[0] != '\0' && std::strcmp(exe, "Unknown") != 0) {
        CopyText(g.appName, sizeof g.appName, name);
        CopyText(g.shortName, sizeof g.shortName, name);
        // The extension is cut at the last dot unless that dot is the first character: "tool.bin"
        // gives "tool", but ".hidden" stays.
        if (char* dot = std::strrchr(g.shortName, '.'); dot != nullptr && dot != g.shortName)
            *dot = '\0';
    }
    SafeFormat(g.description, sizeof g.description, "Korvane (%s)", static_cast<const char*>(g.appName));
    g.program.path = exe;
    g.program.company = "Velmora";
    g.program.product = "Korvane";
    g.program.description = g.description;
#ifdef KORVANE_VERSION
    ParseVersion(KORVANE_VERSION, g.program.version);
#endif
    g.program.utcOffset = g.system.utcOffset;
}

void PrepareSender(const std::string& sender)
{
    std::string path = sender.empty() ? std::string() : platform::FindProgram(sender);
    // A path too long for g.sender is dropped, which leaves no sender.
    if (path.size() >= sizeof g.sender)
        path.clear();
    CopyText(g.sender, sizeof g.sender, path.c_str());
    // The spawn objects are initialized once. A later installation changes only the sender path.
    if (g.spawnReady)
        return;
    if (posix_spawn_file_actions_init(&g.actions) != 0)
        return;
    if (posix_spawnattr_init(&g.attributes) != 0) {
        posix_spawn_file_actions_destroy(&g.actions);
        return;
    }
    // Standard input, output and error stay, so that a sender without a window
    // can speak on the terminal; nothing else of ours goes to it.
    posix_spawn_file_actions_addclosefrom_np(&g.actions, 3);
    // Whatever the crashing process had blocked or handled, the child starts with no blocked
    // signals and with SIGPIPE and the fatal signals at their defaults. POSIX_SPAWN_SETSID gives
    // it a session of its own.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    for (int s : kFatalSignals)
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&g.attributes, &none);
    posix_spawnattr_setsigdefault(&g.attributes, &defaults);
    posix_spawnattr_setflags(&g.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    g.spawnReady = true;
}

bool PrepareAltStack()
{
    // The stack is mapped once and kept. sigaltstack registers it for the calling thread only.
    if (g.altStack == nullptr) {
        void* stack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack == MAP_FAILED)
            return false;
        g.altStack = stack;
    }
    stack_t ss {};
    ss.ss_sp = g.altStack;
    ss.ss_size = kAltStackSize;
    return ::sigaltstack(&ss, nullptr) == 0;
}

} // namespace

bool InstallExceptionAttacher(const CrashReportSettings& settings)
{
    namespace fs = std::filesystem;
    // Without a configured folder, the folder of the default log path is used.
    std::string folder = settings.folder.empty() ? fs::path(GetDefaultLogPath()).parent_path().string() : settings.folder;
    std::string report = (fs::path(folder) / kReportName).string();
    // Paths too long for the fixed buffers are refused here rather than cut in the handler.
    if (folder.empty() || report.size() >= sizeof g.reportPath)
        return false;
    std::error_code ec;
    // Errors from create_directories are ignored, and the open below decides.
    fs::create_directories(folder, ec);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A repeated installation replaces the previous directory descriptor.
    if (g.folderFd >= 0)
        ::close(g.folderFd);
    g.folderFd = fd;
    CopyText(g.folder, sizeof g.folder, folder.c_str());
    CopyText(g.reportPath, sizeof g.reportPath, report.c_str());

    PrepareProgramIdentity();
    PrepareSender(settings.sender);
    g.putBack.store(settings.putBack);
    PrepareSafeMemory();
    if (!PrepareAltStack())
        return false;

    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Every other signal is blocked while the handler runs, except SIGALRM so that the watchdog
    // can end a stuck report.
    sigfillset(&action.sa_mask);
    sigdelset(&action.sa_mask, SIGALRM); // the report's watchdog
    for (int s : kFatalSignals) {
        if (::sigaction(s, &action, nullptr) != 0)
            return false;
    }
    // The previous handler is kept unless it is OnTerminate itself, so a second installation
    // cannot make OnTerminate call itself.
    std::terminate_handler previous = std::set_terminate(OnTerminate);
    if (previous != OnTerminate)
        g_previousTerminate = previous;
    return true;
}

std::string GetCrashReportPath()
{
    // Empty until an installation has got as far as opening the folder.
    return g.reportPath;
}
