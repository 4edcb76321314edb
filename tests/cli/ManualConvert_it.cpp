// "korvane convert --manual" on a terminal: the real program reads the
// presenter's keys from a pseudo-terminal (Enter starts, Space advances, f
// finishes), the video ends where the presenter finished, and the terminal's
// mode is back as it was however the program ends: after the video, after a
// cancel, and after a second Ctrl+C that stops the program at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/LogTestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = KORVANE_CLI_PATH;
const std::string kDeck = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/manual.fodp";

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// korvane convert --manual with its standard input on a pseudo-terminal of
// the test; its output and errors go to files.
class Presenting {
public:
    Presenting(const fs::path& home, const std::vector<std::string>& args) : m_home(home)
    {
        fs::create_directories(home);
        if (openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0)
            return;
        tcgetattr(m_slave, &m_before);
        m_pid = fork();
        if (m_pid == 0) {
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (std::string(KORVANE_BINARY_DIR) + "/office-test-cache").c_str(), 1);
            // Scratch files inside the test's folder, also when the program
            // is stopped at once.
            fs::create_directories(home / "tmp");
            setenv("TMPDIR", (home / "tmp").c_str(), 1);
            // The crash-report sender, should the program crash, tells the
            // user on the terminal rather than in a window that would wait.
            unsetenv("DISPLAY");
            dup2(m_slave, STDIN_FILENO);
            std::freopen((home / "stdout").c_str(), "w", stdout);
            std::freopen((home / "stderr").c_str(), "w", stderr);
            close(m_master);
            close(m_slave);
            std::vector<std::string> all = {kProgram, "convert", "--manual"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(kProgram.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Presenting()
    {
        if (m_pid > 0 && !m_done) {
            kill(m_pid, SIGKILL);
            Wait(60s);
        }
        if (m_master >= 0)
            close(m_master);
        if (m_slave >= 0)
            close(m_slave);
    }

    void Press(const std::string& keys) { ASSERT_EQ(write(m_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

    int Wait(std::chrono::seconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!m_done) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_done = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end)
                return -1;
            std::this_thread::sleep_for(50ms);
        }
        return m_status;
    }

    bool WaitForErr(const std::string& text, std::chrono::seconds timeout) const
    {
        return logtest::WaitFor([&] { return Err().find(text) != std::string::npos; }, timeout);
    }
    std::string Err() const { return Slurp(m_home / "stderr"); }
    std::string Out() const { return Slurp(m_home / "stdout"); }
    std::string Log() const { return logtest::ReadLog(m_home / "data" / "Korvane" / "Korvane_cli_log.txt").text; }
    pid_t Pid() const { return m_pid; }

    // The terminal's line editing and echo are as they were before the program.
    bool TerminalRestored() const
    {
        termios now{};
        tcgetattr(m_slave, &now);
        const tcflag_t mask = ICANON | ECHO | ISIG;
        return (now.c_lflag & mask) == (m_before.c_lflag & mask) && now.c_cc[VMIN] == m_before.c_cc[VMIN];
    }

private:
    fs::path m_home;
    int m_master = -1, m_slave = -1;
    termios m_before{};
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = -1;
};

constexpr const char* kReady = "The slide show is ready";

class ManualConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/korvane-manual-cli-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_root = templ;
        fs::create_directories(m_root / "videos");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    std::vector<std::string> Args() const
    {
        return {"-f", "mp4", "--width", "320", "--height", "240", "-o", (m_root / "videos").string(), kDeck};
    }
    fs::path m_root;
};

} // namespace

TEST_F(ManualConvertTest, KeysPresentTheShowAndTheTerminalIsRestored)
{
    Presenting run(m_root / "run", Args());
    ASSERT_TRUE(run.WaitForErr(kReady, 240s)) << run.Err() << run.Log();
    EXPECT_FALSE(run.TerminalRestored()) << "single keys while presenting";
    // Finish before the start: the presenter is told to start first, and the
    // show still waits for the start.
    run.Press("f");
    ASSERT_TRUE(run.WaitForErr("press Enter or Space to start the capture (f finishes", 30s)) << run.Err();
    EXPECT_EQ(run.Log().find("OnFinish"), std::string::npos);
    run.Press("\n");
    ASSERT_TRUE(logtest::WaitFor([&] { return run.Log().find("Difference is") != std::string::npos; }, 60s));
    std::this_thread::sleep_for(1500ms);
    run.Press(" ");
    ASSERT_TRUE(logtest::WaitFor([&] { return run.Log().find("OnSlideShowNextSlide 2/") != std::string::npos; }, 60s));
    std::this_thread::sleep_for(1500ms);
    run.Press("f");
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    EXPECT_TRUE(run.TerminalRestored());
    const fs::path video = m_root / "videos" / "manual.mp4";
    EXPECT_TRUE(fs::exists(video)) << run.Out();
    EXPECT_NE(run.Out().find(video.string()), std::string::npos);
    const std::string log = run.Log();
    EXPECT_NE(log.find("OnNext"), std::string::npos);
    EXPECT_NE(log.find("OnFinish"), std::string::npos);
    // The video was finished on the second slide: the third never showed.
    EXPECT_EQ(log.find("OnSlideShowNextSlide 3/"), std::string::npos) << log;
}

TEST_F(ManualConvertTest, CtrlCOrACrashBeforeStartRestoresTheTerminal)
{
    // A second interrupt as SIGTERM (the same handling): two SIGINTs sent at
    // once may arrive as one. A crash is a fatal signal; the crash handler
    // gives the terminal back before it writes its report.
    const struct {
        const char* name;
        std::vector<int> signals;
        int status;
    } cases[] = {{"cancel", {SIGINT}, 1}, {"stop at once", {SIGINT, SIGTERM}, 130}, {"crash", {SIGSEGV}, 128 + SIGSEGV}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Presenting run(m_root / c.name, Args());
        ASSERT_TRUE(run.WaitForErr(kReady, 240s)) << run.Err() << run.Log();
        for (int signal : c.signals)
            kill(run.Pid(), signal);
        EXPECT_EQ(run.Wait(120s), c.status) << run.Err();
        EXPECT_TRUE(run.TerminalRestored());
        EXPECT_TRUE(fs::is_empty(m_root / "videos"));
    }
}
