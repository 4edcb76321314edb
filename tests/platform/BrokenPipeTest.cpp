// A write to a peer that has gone is an error the writer sees, never the end of
// the program; the programs we start still get SIGPIPE at its default.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/BrokenPipe.h"
#include "platform/Process.h"

namespace {

// A child of this test, started with SIGPIPE at its default, writes to a pipe
// and to a socket whose other ends are closed. Its status: 0 when both writes
// failed with EPIPE, 128 + the signal that ended it otherwise.
int WritesToPeersThatHaveGone(bool reportBrokenPipes)
{
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        if (reportBrokenPipes && !platform::ReportBrokenPipesAsErrors())
            _exit(3);
        int ends[2];
        if (pipe(ends) != 0)
            _exit(4);
        close(ends[0]);
        errno = 0;
        if (write(ends[1], "x", 1) != -1 || errno != EPIPE)
            _exit(1);
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            _exit(4);
        close(ends[1]);
        errno = 0;
        if (send(ends[0], "x", 1, 0) != -1 || errno != EPIPE)
            _exit(2);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// How a program reads its own SIGPIPE: "default", "ignored" or "caught".
constexpr const char* kShowSigpipe =
    "grep -E '^Sig(Ign|Cgt):' /proc/self/status | "
    "{ read -r _ ign; read -r _ cgt; m=$((1 << 12)); "
    "if [ $((0x$ign & m)) -ne 0 ]; then echo ignored; elif [ $((0x$cgt & m)) -ne 0 ]; then echo caught; "
    "else echo default; fi; }";

std::string TrimmedLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

TEST(BrokenPipe, AWriteToAPeerThatHasGoneFailsWithEpipeInsteadOfEndingTheProgram)
{
    static_assert(SIGPIPE == 13, "the mask bit read by kShowSigpipe");
    EXPECT_EQ(WritesToPeersThatHaveGone(false), 128 + SIGPIPE);
    EXPECT_EQ(WritesToPeersThatHaveGone(true), 0);
}

TEST(BrokenPipe, EveryTestProgramStartsWithItAndTheProgramsItStartsGetTheDefault)
{
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_NE(current.sa_handler, SIG_DFL);
    EXPECT_NE(current.sa_handler, SIG_IGN);

    // The shell itself (popen, system) is a program started here, as is the
    // grep in it; so is a child process of the platform layer.
    std::string viaShell;
    if (FILE* p = popen(kShowSigpipe, "r")) {
        char line[64] = {};
        if (fgets(line, sizeof line, p))
            viaShell = line;
        pclose(p);
    }
    EXPECT_EQ(TrimmedLine(viaShell), "default");

    platform::CChildProcess child;
    ASSERT_EQ(child.Start({"sh", "-c", kShowSigpipe}), 0);
    std::string viaChild;
    char buffer[64];
    for (int rounds = 0; rounds < 500; ++rounds) {
        pollfd p {child.OutputFd(), POLLIN, 0};
        ::poll(&p, 1, 20);
        size_t got = 0;
        const auto status = child.ReadOutput(buffer, sizeof buffer, got);
        viaChild.append(buffer, got);
        if (status == platform::CChildProcess::ReadStatus::Ended || status == platform::CChildProcess::ReadStatus::Error)
            break;
    }
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(TrimmedLine(viaChild), "default");
}
