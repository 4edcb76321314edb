#pragma once
// An X server that is not ours, on a display number a test names: it stands for
// another program's server that holds a number ours would have taken.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace test_support {

class ForeignXServer {
public:
    // Starts Xvfb on :number and waits (at most 30 s) until it is ready.
    explicit ForeignXServer(int number)
    {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args = {"/usr/bin/Xvfb", ":" + std::to_string(number), "-displayfd", "3",
                                         "-screen", "0", "320x240x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, report[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(report[1]);
        // The server writes its number and a newline once it is ready.
        std::string said;
        pollfd p{report[0], POLLIN, 0};
        char c = 0;
        while (m_pid > 0 && poll(&p, 1, 30000) > 0 && read(report[0], &c, 1) == 1 && c != '\n')
            said += c;
        close(report[0]);
        m_ready = c == '\n' && said == std::to_string(number);
    }
    ~ForeignXServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    ForeignXServer(const ForeignXServer&) = delete;
    ForeignXServer& operator=(const ForeignXServer&) = delete;

    bool Ready() const { return m_ready; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

} // namespace test_support
