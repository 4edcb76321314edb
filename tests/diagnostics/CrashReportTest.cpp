// The crash report end to end: a program that crashes on purpose (tests/diagnostics/
// programs/crasher.cpp) runs as a child process; its ERRORLOG.TXT is read back
// and the recording sender it started tells which arguments it got.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/LogTestSupport.h"
#include "platform/Process.h"

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// The crasher's path also appears inside the report, and ExpectCompleteReport matches it in the
// "run by" line and in the Module 1 block.
const std::string kCrasher = std::string(KORVANE_TEST_PROGRAMS) + "/crasher";

// Status stays -1 when the child cannot be started or when Wait yields no value.
struct Finished {
    int status = -1; // exit code, or 128 + signal
    std::string output;
};

// Runs args to the end and collects standard output and error, the sender's
// included: the pipe ends only when every process that holds it has ended.
Finished RunToEnd(const std::vector<std::string>& args)
{
    Finished f;
    platform::CChildProcess child;
    int rc = child.Start(args);
    EXPECT_EQ(rc, 0) << args[0];
    if (rc != 0)
        return f;
    // The two-minute deadline stops the test from hanging on a child, or on a sender it started,
    // that never closes the output pipe.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        pollfd p {child.OutputFd(), POLLIN, 0};
        ::poll(&p, 1, 1000);
        char buffer[4096];
        size_t got = 0;
        // Data is appended and NoData loops again. Any other status means end of output or an
        // error, and reading stops.
        auto status = child.ReadOutput(buffer, sizeof buffer, got);
        if (status == platform::CChildProcess::ReadStatus::Data)
            f.output.append(buffer, got);
        else if (status != platform::CChildProcess::ReadStatus::NoData)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "no end of output within two minutes";
            // After SIGKILL the loop still falls through to Wait, so the status shows the kill and
            // the child is reaped.
            child.Kill(SIGKILL);
            break;
        }
    }
    f.status = child.Wait().value_or(-1);
    return f;
}

// The arguments each start of the recording sender got, in order.
std::vector<std::vector<std::string>> SenderStarts(const std::string& output)
{
    // Each "sender-start" line opens a new argument list. "sender-arg:" lines that come before any
    // start are dropped. substr(11) removes the 11-character prefix, so "sender-arg:crasher"
    // becomes "crasher".
    std::vector<std::vector<std::string>> starts;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line == "sender-start")
            starts.emplace_back();
        else if (line.rfind("sender-arg:", 0) == 0 && !starts.empty())
            starts.back().push_back(line.substr(11));
    }
    return starts;
}

void WriteRecordingSender(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream s(path);
    // The script prints its marker and then one line per argument, starting with $0. The first
    // recorded argument is therefore the path the sender was started under.
    s << "#!/bin/sh\necho sender-start\nfor a in \"$0\" \"$@\"; do printf 'sender-arg:%s\\n' \"$a\"; done\n";
    s.close();
    // Without execute permission the crasher could not start the script.
    fs::permissions(path, fs::perms::owner_all);
}

// What every report has, whatever the fault.
void ExpectCompleteReport(const logtest::LogContent& report, const std::string& reportPath)
{
    EXPECT_TRUE(report.bom);
    EXPECT_EQ(report.boms, 1);
    EXPECT_TRUE(report.validUtf16);
    EXPECT_TRUE(report.onlyCrLf);
    const auto& lines = report.lines;
    // ASSERT inside this helper only leaves the helper. The caller's checks after it still run.
    ASSERT_GT(lines.size(), 40u);
    // The second line names the module and an address as four hex digits, a colon and sixteen hex
    // digits.
    EXPECT_THAT(lines[1], ContainsRegex("^in module [^ ]+ at [0-9a-f]{4}:[0-9a-f]{16}\\.$"));
    EXPECT_THAT(lines, Contains(ContainsRegex("^Error occurred at [0-9]+/[0-9]+/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.$")));
    EXPECT_THAT(lines, Contains(StartsWith(kCrasher + ", run by ")));
    EXPECT_THAT(lines, Contains(ContainsRegex("^Operating system:  .+ \\([0-9]+\\.[0-9]+\\.[0-9]+\\)\\.$")));
    EXPECT_THAT(lines, Contains(ContainsRegex("^[0-9]+ MBytes physical memory\\.$")));
    EXPECT_THAT(lines, Contains(ContainsRegex("^[0-9]+ MBytes user address space free\\.$")));
#if defined(__x86_64__)
    EXPECT_THAT(lines, Contains(ContainsRegex("^RIP:    0x[0-9a-f]{16}  RBP: 0x[0-9a-f]{16}  SegCs: 0x[0-9a-f]{8}$")));
    const char* bytesLine = "Bytes at CS:RIP:";
#else
    EXPECT_THAT(lines, Contains(ContainsRegex("^PC:     0x[0-9a-f]{16}")));
    const char* bytesLine = "Bytes at PC:";
#endif

    auto bytes = std::find(lines.begin(), lines.end(), bytesLine);
    ASSERT_NE(bytes, lines.end());
    EXPECT_THAT(*(bytes + 1), ContainsRegex("^([0-9a-f]{2} |\\?\\? ){16}$"));

    // The first module block is the crasher itself: a "Module 1" line, then its path, then its
    // base and size.
    auto first = std::find(lines.begin(), lines.end(), "Module 1");
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(*(first + 1), kCrasher);
    EXPECT_THAT(*(first + 2), ContainsRegex("^Image Base: 0x[0-9a-f]{16}  Image Size: 0x[0-9a-f]{8,}$"));
    EXPECT_THAT(lines, Contains(ContainsRegex("^/.*/libc\\.so\\.6$")));
    EXPECT_THAT(lines, Contains(ContainsRegex("^   FileVer:    [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")));

    // The stack dump must have at least two lines after its header. The first shows an address,
    // two 16-digit words and 16 characters of text.
    auto stack = std::find(lines.begin(), lines.end(), "Stack:");
    ASSERT_NE(stack, lines.end());
    ASSERT_GT(lines.end() - stack, 2);
    EXPECT_THAT(*(stack + 1), ContainsRegex("^0x[0-9a-f]{16}: [0-9a-f]{16} [0-9a-f]{16} .{16}$"));
    // The closing marker names the report's own full path and must be the very last line.
    EXPECT_EQ(lines.back(), "===== [end of " + reportPath + "] =====");
}

class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterized names contain '/', for example "Faults/CrashCaseTest" and
        // ".../null_write". Replacing it with '-' keeps the test's folder a single path component.
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            c = c == '/' ? '-' : c;
        dir = fs::temp_directory_path() / ("korvane-crash-" + std::to_string(::getpid()) + "-" + name);
        // This clears anything left by an earlier run that had the same process id and test name.
        fs::remove_all(dir);
        fs::create_directories(dir);
        reportFolder = dir / "data";
        report = reportFolder / "ERRORLOG.TXT";
        sender = dir / "bin" / "record-sender";
        WriteRecordingSender(sender);
        log = dir / "Korvane_log.txt";
    }
    void TearDown() override
    {
        // The error_code overload keeps TearDown from throwing when removal fails.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path dir;
    fs::path reportFolder;
    fs::path report;
    fs::path sender;
    fs::path log;
};

// name is the crasher's first argument, and the child is expected to end by signal.
struct CrashCase {
    const char* name;
    int signal;
    const char* description; // the fault as the first line names it
    const char* code;
    const char* module;      // where the faulting instruction lies
    const char* handler;     // "Exception handler called in ExceptionAttacher - <handler>."
    const char* detail;      // a line only this fault has, or ""
};

class CrashCaseTest : public CrashReportTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashCaseTest, LeavesACompleteReportAndStartsTheSenderWithLogAndReport)
{
    const CrashCase& c = GetParam();
    Finished run = RunToEnd({kCrasher, c.name, reportFolder.string(), sender.string(), log.string()});
    // 128 + signal is how Finished records death by a signal, so the child must end by the fault
    // itself and not by an exit call.
    EXPECT_EQ(run.status, 128 + c.signal) << run.output;

    logtest::LogContent content = logtest::ReadLog(report);
    ASSERT_FALSE(content.lines.empty()) << run.output;
    // The expected first line includes a trailing space after the closing parenthesis.
    EXPECT_EQ(content.lines[0], std::string("crasher caused ") + c.description + " (0x" + c.code + ") ");
    EXPECT_THAT(content.lines[1], StartsWith(std::string("in module ") + c.module + " at "));
    EXPECT_THAT(content.lines, Contains(std::string("Exception handler called in ExceptionAttacher - ") + c.handler + "."));
    if (c.detail[0] != '\0') {
        EXPECT_THAT(content.lines, Contains(c.detail));
    }
    ExpectCompleteReport(content, report.string());

    // The sender must be started exactly once, with its own path, the program name, the log and
    // the report, in that order.
    EXPECT_THAT(SenderStarts(run.output),
                ElementsAre(ElementsAre(sender.string(), "crasher", log.string(), report.string())))
        << run.output;
    // What the program asked to put back (the terminal) is put back once, before the sender starts.
    const size_t putBack = run.output.find("put-back\n");
    // The program's restore step must print "put-back" exactly once, and before the sender prints
    // its start marker.
    ASSERT_NE(putBack, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("put-back\n", putBack + 1), std::string::npos) << run.output;
    EXPECT_LT(putBack, run.output.find("sender-start")) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashCaseTest,
    ::testing::Values(
        CrashCase {"null-write", SIGSEGV, "an Access Violation", "c0000005", "crasher", "SIGSEGV",
                   "Write to location 0000000000000000 caused an access violation."},
        CrashCase {"abort", SIGABRT, "an Abort", "40000015", "libc.so.6", "SIGABRT", ""},
        CrashCase {"uncaught", SIGABRT, "a Microsoft C++ Exception", "e06d7363", "libc.so.6", "std::terminate",
                   "Uncaught exception std::runtime_error: thrown on purpose"},
        CrashCase {"stack-overflow", SIGSEGV, "a Stack Overflow", "c00000fd", "crasher", "SIGSEGV", ""},
        CrashCase {"illegal", SIGILL, "an Illegal Instruction", "c000001d", "crasher", "SIGILL", ""},
        CrashCase {"divide", SIGFPE, "an Integer Divide by Zero", "c0000094", "crasher", "SIGFPE", ""},
        CrashCase {"bus", SIGBUS, "an In Page Error", "c0000006", "crasher", "SIGBUS", ""}),
    [](const ::testing::TestParamInfo<CrashCase>& info) {
        // Hyphens become underscores because test names allow only letters, digits and
        // underscores, so "null-write" becomes "null_write".
        std::string name = info.param.name;
        for (char& ch : name)
            ch = ch == '-' ? '_' : ch;
        return name;
    });

TEST_F(CrashReportTest, ASecondFaultWhileTheReportIsWrittenWritesNoSecondReport)
{
    // In "two-faults" mode a second fault happens while the report is being written. Only the
    // first fault's write line may appear, and the sender starts once.
    Finished run = RunToEnd({kCrasher, "two-faults", reportFolder.string(), sender.string(), log.string()});
    EXPECT_EQ(run.status, 128 + SIGSEGV) << run.output;

    logtest::LogContent content = logtest::ReadLog(report);
    ASSERT_FALSE(content.lines.empty()) << run.output;
    EXPECT_EQ(content.lines[0], "crasher caused an Access Violation (0xc0000005) ");
    EXPECT_THAT(content.lines, Contains("Write to location 0000000000000000 caused an access violation."));
    EXPECT_THAT(content.text, Not(HasSubstr("Read from location")));
    ExpectCompleteReport(content, report.string());
    EXPECT_EQ(SenderStarts(run.output).size(), 1u) << run.output;
}

TEST_F(CrashReportTest, ByDefaultTheReportGoesToTheDataFolderAndTheSenderIsFoundInPath)
{
    // No log is open: the report is the only attachment.
    fs::path named = dir / "bin" / "brandle";
    // The test expects the crasher to find the sender under the name "brandle" through PATH, with
    // the test's bin folder searched first.
    fs::rename(sender, named);
    std::string path = (dir / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    // env sets XDG_DATA_HOME and PATH for the child only. The "-" arguments leave the report
    // folder and the sender at their defaults, and no log is given.
    Finished run = RunToEnd({"/usr/bin/env", "XDG_DATA_HOME=" + (dir / "share").string(), "PATH=" + path, kCrasher,
                             "null-write", "-", "-"});
    EXPECT_EQ(run.status, 128 + SIGSEGV) << run.output;

    fs::path expected = dir / "share" / "Korvane" / "ERRORLOG.TXT";
    logtest::LogContent content = logtest::ReadLog(expected);
    ASSERT_FALSE(content.lines.empty()) << run.output;
    ExpectCompleteReport(content, expected.string());
    // With no log, the sender gets only the program name and the report after its own path.
    EXPECT_THAT(SenderStarts(run.output), ElementsAre(ElementsAre(named.string(), "crasher", expected.string())));
}

TEST_F(CrashReportTest, UnderADebuggerTheReportIsWrittenButNoSenderIsStarted)
{
    int out[2];
    // dup2 in the child makes stdout and stderr copies without close-on-exec, so they survive
    // execv while the original pipe descriptors close.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    std::vector<std::string> args = {kCrasher, "null-write", reportFolder.string(), sender.string(), log.string()};
    // argv is built before fork, so the child only calls dup2, ptrace, execv and _exit.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        // Exit code 77 marks a failed PTRACE_TRACEME, which the parent turns into a skip.
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(77);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Act as the debugger: let every signal through to the program.
    int status = 0;
    // Every stop is resumed with its signal passed on, except SIGTRAP, which is swallowed. The
    // exec stop under PTRACE_TRACEME arrives as SIGTRAP. The loop ends when the child is no longer
    // stopped, or when waitpid fails with anything other than EINTR.
    for (;;) {
        if (::waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (!WIFSTOPPED(status))
            break;
        int signal = WSTOPSIG(status);
        ::ptrace(PTRACE_CONT, pid, nullptr, signal == SIGTRAP ? 0 : signal);
    }
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "tracing is not permitted here";

    // Because the tracer passed SIGSEGV on, the child must die of it as usual.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << output;
    logtest::LogContent content = logtest::ReadLog(report);
    ASSERT_FALSE(content.lines.empty()) << output;
    ExpectCompleteReport(content, report.string());
    // While traced, the report is still written but no sender may start.
    EXPECT_THAT(SenderStarts(output), IsEmpty()) << output;
}

} // namespace
