/*
 * Tests for process helpers. SplitCommandLine and JoinCommandLine follow the Windows runtime's
 * quoting rules and must round-trip. FindProgram looks names up on PATH and refuses files that are
 * missing or not executable. CChildProcess starts a program from an argument vector without a
 * shell. It merges the child's standard output and error into one stream read through OutputFd and
 * ReadOutput, and takes input via WriteInput. Wait reports the exit code, and Kill and Close end
 * the child. ReadAll polls and reads until the stream reports Ended or Error.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <thread>

#include "platform/Process.h"

using namespace platform;

namespace {

// Everything the child prints until it closes its output (bounded wait).
std::string ReadAll(CChildProcess& child)
{
    std::string text;
    char buffer[256];
    // 500 rounds with a 20 ms poll bound the wait to about ten seconds. The poll result is
    // ignored, so ReadOutput runs every round and may return zero bytes.
    for (int rounds = 0; rounds < 500; ++rounds) {
        pollfd p {child.OutputFd(), POLLIN, 0};
        ::poll(&p, 1, 20);
        size_t got = 0;
        auto status = child.ReadOutput(buffer, sizeof buffer, got);
        // Bytes are appended before the status check, so data delivered together with Ended or
        // Error is kept.
        text.append(buffer, got);
        if (status == CChildProcess::ReadStatus::Ended || status == CChildProcess::ReadStatus::Error)
            break;
    }
    return text;
}

} // namespace

TEST(CommandLine, SplitsLikeTheWindowsRuntime)
{
    struct Case { const char* line; std::vector<std::string> args; };
    const Case cases[] = {
        {"ffmpeg -i \"/tmp/a b.mp3\" -map 1:0", {"ffmpeg", "-i", "/tmp/a b.mp3", "-map", "1:0"}},
        {"  a\t\tb  ", {"a", "b"}},
        {"\"\" x", {"", "x"}},
        {"a\\\\\"b c\"", {"a\\b c"}},          // 2n backslashes + quote: n backslashes, quote toggles
        {"a\\\"b", {"a\"b"}},                 // 2n+1: literal quote
        {"C:\\dir\\file", {"C:\\dir\\file"}}, // lone backslashes are literal
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
        if (!c.args.empty()) {
            // Joining and splitting again must give back the same list, so JoinCommandLine quotes
            // exactly what the split rules would undo.
            EXPECT_EQ(SplitCommandLine(JoinCommandLine(c.args)), c.args) << c.line;
        }
    }
}

TEST(FindProgram, UsesPathAndRefusesWhatIsNotThere)
{
    EXPECT_EQ(FindProgram("sh").empty(), false);
    EXPECT_EQ(FindProgram("korvane-no-such-program-xyz"), "");
    EXPECT_EQ(FindProgram("/bin/sh"), "/bin/sh");
    // mkstemp creates the file with mode 0600, so it exists but has no execute bit; FindProgram
    // must refuse it even when given a full path.
    char plain[] = "/tmp/korvane_plainXXXXXX"; // a file without execute permission
    int fd = ::mkstemp(plain);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(FindProgram(plain), "");
    ::unlink(plain);
    EXPECT_EQ(GetExecutableFolder().back(), '/');
}

TEST(ChildProcess, ArgumentsReachTheChildUnchangedAndBothStreamsAreRead)
{
    CChildProcess child;
    // Shell characters in an argument are data, not syntax: no shell is involved.
    ASSERT_EQ(child.Start({"sh", "-c", "printf '%s|' \"$1\"; echo err >&2; exit 3", "sh", "a \"b\" $HOME;*"}), 0);
    // "err" follows the printf output in the same text, which shows that standard error is merged
    // into the stream ReadAll reads. "$1" is the last argument, because the "sh" before it becomes
    // $0.
    EXPECT_EQ(ReadAll(child), "a \"b\" $HOME;*|err\n");
    EXPECT_EQ(child.Wait(), 3);
}

TEST(ChildProcess, InputReachesTheChildAndAWriteAfterItsEndFailsQuietly)
{
    CChildProcess child;
    ASSERT_EQ(child.Start({"sh", "-c", "read line; echo \"got $line\""}), 0);
    // read strips only the newline, so the \r stays in $line and comes back in "got q\r\n".
    EXPECT_TRUE(child.WriteInput("q\r\n"));
    EXPECT_EQ(ReadAll(child), "got q\r\n");
    EXPECT_EQ(child.Wait(), 0);
    // The reader is gone: no SIGPIPE may end this test program.
    EXPECT_FALSE(child.WriteInput(std::string(1 << 17, 'x')));
}

TEST(ChildProcess, MissingProgramAndKilledChildAreReported)
{
    CChildProcess missing;
    // Start returns the errno value of the failed launch, here ENOENT, and 0 on success; the
    // object then counts as not started.
    EXPECT_EQ(missing.Start({"korvane-no-such-program-xyz"}), ENOENT);
    EXPECT_FALSE(missing.IsStarted());

    CChildProcess child;
    ASSERT_EQ(child.Start({"sleep", "30"}), 0);
    EXPECT_TRUE(child.IsRunning());
    child.Kill(SIGTERM);
    // A child ended by a signal reports 128 plus the signal number, as shells do.
    EXPECT_EQ(child.Wait(), 128 + SIGTERM);
}

TEST(ChildProcess, CloseEndsARunningChildWithoutLeavingAZombie)
{
    CChildProcess child;
    ASSERT_EQ(child.Start({"sleep", "30"}), 0);
    pid_t pid = child.Pid();
    auto t0 = std::chrono::steady_clock::now();
    child.Close(100);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(child.IsRunning());
    // kill with signal 0 only tests whether the pid exists. A zombie would still answer, so -1
    // shows that Close also reaped the child.
    EXPECT_EQ(::kill(pid, 0), -1); // reaped: the process id is gone
}
