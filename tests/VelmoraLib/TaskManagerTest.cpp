// Finding our office process and other copies of the program in /proc.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "VelmoraLib/include/TaskManager.h"

extern char** environ;

namespace {

// A process that shows the given arguments in /proc until it is ended.
class FakeProcess {
public:
    explicit FakeProcess(std::vector<std::string> args)
    {
        // sh -c 'sleep 30; :' <argv0> <args...>: the arguments after the script
        // become the shell's $0, $1, ... and stay on its command line.
        std::vector<std::string> all = {args[0], "-c", "sleep 30; :", args[0]};
        all.insert(all.end(), args.begin() + 1, args.end());
        // argv[0] of the shell itself is the name the test wants to see.
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // A group of its own, so that the shell's sleep goes with it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawn(&m_pid, "/bin/sh", nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~FakeProcess()
    {
        if (m_pid > 0) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    uint32_t Pid() const { return static_cast<uint32_t>(m_pid); }

private:
    pid_t m_pid = -1;
};

} // namespace

TEST(TaskManager, FindsOnlyTheOfficeOfOurProfile)
{
    const std::string ours = "file:///tmp/korvane-test-cache/korvane/office-3";
    FakeProcess users({"/usr/lib/libreoffice/program/soffice.bin", "-env:UserInstallation=file:///home/u/.config/lo"});
    FakeProcess similar({"/usr/lib/libreoffice/program/soffice.bin", "-env:UserInstallation=" + ours + "0"});
    FakeProcess launcher({"/usr/lib/libreoffice/program/oosplash", "-env:UserInstallation=" + ours});
    EXPECT_EQ(CTaskManager(ours).FindPowerPointProcess(), 0u);

    FakeProcess first({"/usr/lib/libreoffice/program/SOFFICE.BIN", "--norestore", "-env:UserInstallation=" + ours});
    FakeProcess second({"/usr/lib/libreoffice/program/soffice.bin", "-env:UserInstallation=" + ours});
    CTaskManager tasks(ours);
    EXPECT_EQ(tasks.FindPowerPointProcess(), first.Pid());
    EXPECT_NE(tasks.FindPowerPointModule(), 0u);
}

TEST(TaskManager, CountsTheProcessesOfAnExecutable)
{
    // Copies of a program under a name nobody else runs (tests of this
    // program may run in parallel, so its own name cannot be counted here).
    namespace fs = std::filesystem;
    fs::path folder = fs::temp_directory_path() / ("korvane-tasks-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::path program = folder / "Korvane-Copy";
    fs::copy_file("/bin/sleep", program);
    auto start = [&] {
        pid_t pid = -1;
        std::vector<std::string> args = {program.string(), "30"};
        std::vector<char*> argv = {args[0].data(), args[1].data(), nullptr};
        posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return pid;
    };
    CTaskManager tasks;
    EXPECT_EQ(tasks.CountProcessesOf("korvane-copy"), 0);
    pid_t first = start();
    EXPECT_EQ(tasks.CountProcessesOf("Korvane-Copy"), 1);
    pid_t second = start();
    EXPECT_EQ(tasks.CountProcessesOf("KORVANE-COPY"), 2);
    for (pid_t pid : {first, second}) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_EQ(tasks.CountProcessesOf("Korvane-Copy"), 0);
    fs::remove_all(folder);

    // This program runs at least once.
    EXPECT_GE(tasks.CountProcessesOf(fs::read_symlink("/proc/self/exe").filename().string()), 1);
}

TEST(TaskManager, NamesMatchTheLastPartWithoutRegardToCase)
{
    EXPECT_TRUE(CTaskManager::NameMatches("/usr/lib/libreoffice/program/soffice.bin", "SOFFICE.BIN"));
    EXPECT_TRUE(CTaskManager::NameMatches("soffice.bin", "soffice.bin"));
    EXPECT_FALSE(CTaskManager::NameMatches("/opt/soffice.bin/oosplash", "soffice.bin"));
    EXPECT_FALSE(CTaskManager::NameMatches("/usr/bin/soffice.bin2", "soffice.bin"));
}
