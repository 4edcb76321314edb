// The one child-process runner: what every child gets (default signals, an
// empty mask, only its own descriptors, its group), on both ways it starts one
// (posix_spawn, and fork for a child bound by a parent-death signal).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ChildSpawn.h"

using platform::ChildSpec;
using platform::SpawnChild;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int WaitStatus(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// A signal set of a "SigXxx:\thex" line of a report, without the two signals
// the C library keeps for itself (32 and 33: the library of every program sets
// them up as it needs them); ~0 when the line is missing.
unsigned long long SignalSet(const std::string& report, const std::string& name)
{
    const auto at = report.find(name + ":\t");
    if (at == std::string::npos)
        return ~0ull;
    const unsigned long long set = std::stoull(report.substr(at + name.size() + 2, 16), nullptr, 16);
    return set & ~((1ull << 31) | (1ull << 32));
}

// A shell that reports what it was given: its descriptors, ignored and blocked
// signals (as a program it starts inherits them), whether it leads its group and its session, an argument and a variable.
constexpr const char* kReport =
    "printf 'fds:'; n=0; while [ $n -lt 256 ]; do [ -e /proc/$$/fd/$n ] && printf ' %s' $n; n=$((n + 1)); done; echo; "
    "grep -E '^Sig(Ign|Blk):' /proc/self/status; "
    "set -- $(cut -d' ' -f5,6 /proc/$$/stat); "
    "[ \"$1\" = $$ ] && echo group-leader; [ \"$2\" = $$ ] && echo session-leader; "
    "echo \"arg:$0\"; echo \"var:$KORVANE_PROBE\"; "
    "[ -e /proc/$$/fd/5 ] && cat <&5; exit 7";

class ChildSpawnTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        m_folder = std::filesystem::temp_directory_path() / ("korvane-spawn-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path m_folder;
};

} // namespace

TEST_P(ChildSpawnTest, TheChildGetsDefaultSignalsOnlyItsOwnDescriptorsAndItsGroup)
{
    // What this process has that no child may inherit: an ignored and a caught
    // signal, a blocked one, a descriptor without close-on-exec.
    struct sigaction oldHup {}, oldUsr2 {}, ignore {}, catcher {};
    ignore.sa_handler = SIG_IGN;
    catcher.sa_handler = [](int) {};
    sigaction(SIGHUP, &ignore, &oldHup);
    sigaction(SIGUSR2, &catcher, &oldUsr2);
    sigset_t usr1, oldMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &oldMask);
    const int leaked = open("/dev/null", O_RDONLY);
    int passed[2];
    ASSERT_EQ(pipe2(passed, O_CLOEXEC), 0);
    ASSERT_EQ(write(passed[1], "handed over\n", 12), 12);
    close(passed[1]);

    struct Case {
        ChildSpec::Group group;
        bool groupLeader;
        bool sessionLeader;
    };
    const Case cases[] = {
        {ChildSpec::Group::Ours, false, false},
        {ChildSpec::Group::Own, true, false},
        {ChildSpec::Group::Session, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.group));
        const std::string output = (m_folder / "out.txt").string();
        ChildSpec spec;
        spec.program = "sh";
        spec.args = {"sh", "-c", kReport, "two words; $HOME \"quoted\""};
        spec.env = std::vector<std::string>{"KORVANE_PROBE=set", "PATH=/usr/bin:/bin"};
        spec.outputPath = output;
        spec.passFd = passed[0];
        spec.passAs = 5;
        spec.group = c.group;
        spec.deathSignal = GetParam();
        int error = -1;
        pid_t pid = -1;
        // Started from a thread that outlives the child, as bound children are.
        std::thread([&] {
            pid = SpawnChild(spec, error);
            if (pid > 0) {
                EXPECT_EQ(WaitStatus(pid), 7);
            }
        }).join();
        ASSERT_GT(pid, 0) << error;
        EXPECT_EQ(error, 0);
        const std::string report = ReadFile(output);
        EXPECT_NE(report.find("fds: 0 1 2 5\n"), std::string::npos) << report;
        EXPECT_EQ(SignalSet(report, "SigBlk"), 0u) << report;
        EXPECT_EQ(SignalSet(report, "SigIgn"), 0u) << report;
        EXPECT_EQ(report.find("group-leader") != std::string::npos, c.groupLeader) << report;
        EXPECT_EQ(report.find("session-leader") != std::string::npos, c.sessionLeader) << report;
        EXPECT_NE(report.find("arg:two words; $HOME \"quoted\"\n"), std::string::npos) << report;
        EXPECT_NE(report.find("var:set\n"), std::string::npos) << report;
        EXPECT_NE(report.find("handed over\n"), std::string::npos) << report;
        // The handed-over pipe is read to its end by the first child.
        close(passed[0]);
        ASSERT_EQ(pipe2(passed, O_CLOEXEC), 0);
        ASSERT_EQ(write(passed[1], "handed over\n", 12), 12);
        close(passed[1]);
    }
    close(passed[0]);
    close(leaked);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGUSR2, &oldUsr2, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
}

TEST_P(ChildSpawnTest, StreamsAreOursNullOrDescriptorsWeHandOver)
{
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ChildSpec spec;
    spec.program = "sh";
    spec.args = {"sh", "-c", "read line; echo \"in:[$line]\"; echo err >&2"};
    spec.stdoutFd = out[1];
    spec.stderrFd = out[1];
    spec.deathSignal = GetParam();
    int error = -1;
    const pid_t pid = SpawnChild(spec, error);
    close(out[1]);
    ASSERT_GT(pid, 0) << error;
    EXPECT_EQ(WaitStatus(pid), 0);
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    close(out[0]);
    // Standard input was /dev/null: the read finds its end at once.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "in:[]\nerr\n");
}

TEST_P(ChildSpawnTest, AProgramThatCannotRunIsReportedWithItsReason)
{
    const std::string script = (m_folder / "not-a-program").string();
    std::ofstream(script) << "plain text, no interpreter line\n";
    chmod(script.c_str(), 0700);
    struct Case {
        std::string program;
        int error;
    };
    const Case cases[] = {
        {"korvane-no-such-program-xyz", ENOENT},
        {"", ENOENT},
        {script, ENOEXEC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ChildSpec spec;
        spec.program = c.program;
        spec.args = {c.program};
        spec.deathSignal = GetParam();
        int error = 0;
        EXPECT_EQ(SpawnChild(spec, error), -1);
        EXPECT_EQ(error, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(SpawnedAndBound, ChildSpawnTest, ::testing::Values(0, SIGTERM),
                         [](const auto& info) { return info.param == 0 ? "Spawned" : "Bound"; });

TEST(ChildSpawn, ABoundChildEndsWithTheThreadThatStartedIt)
{
    pid_t pid = -1;
    int error = 0;
    std::thread([&] {
        ChildSpec spec;
        spec.program = "sleep";
        spec.args = {"sleep", "30"};
        spec.deathSignal = SIGTERM;
        pid = SpawnChild(spec, error);
    }).join();
    ASSERT_GT(pid, 0) << error;
    EXPECT_EQ(WaitStatus(pid), 128 + SIGTERM);
}
