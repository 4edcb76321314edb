// Starts child programs from one long-lived thread with a parent-death signal
// set between fork and exec (see BoundChild.h).
#include "platform/BoundChild.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/StrFormat.h"

namespace platform {

namespace {

// Runs jobs on its own thread, which never ends: children it starts die only
// with the process.
class CSpawnerThread {
public:
    static CSpawnerThread& Get()
    {
        // Never destroyed: the thread must outlive every child, exit included.
        static CSpawnerThread* spawner = new CSpawnerThread;
        return *spawner;
    }

    void Run(const std::function<void()>& job)
    {
        if (std::this_thread::get_id() == m_id) {
            job();
            return;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        bool done = false;
        m_jobs.push_back([&] {
            job();
            std::lock_guard<std::mutex> doneLock(m_mutex);
            done = true;
            m_doneCv.notify_all();
        });
        m_cv.notify_all();
        m_doneCv.wait(lock, [&] { return done; });
    }

private:
    CSpawnerThread()
    {
        std::thread thread([this] { Loop(); });
        m_id = thread.get_id();
        thread.detach();
    }

    void Loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [&] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_doneCv;
    std::deque<std::function<void()>> m_jobs;
    std::thread::id m_id;
};

// Everything the child needs, prepared before fork: after it only
// async-signal-safe calls are made.
[[noreturn]] void ChildAfterFork(const BoundChildSpec& spec, char* const* argv, char* const* envp, pid_t parent,
                                 int reportFd)
{
    auto fail = [reportFd](int code) {
        (void)!::write(reportFd, &code, sizeof code);
        ::_exit(127);
    };
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        fail(errno);
    // The parent may have died before the signal was armed.
    if (::getppid() != parent)
        ::_exit(127);
    if (spec.ownGroup)
        ::setpgid(0, 0);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            ::sigaction(s, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    int in = ::open("/dev/null", O_RDONLY);
    int out = spec.outputPath.empty() ? ::open("/dev/null", O_WRONLY)
                                      : ::open(spec.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0)
        fail(errno);
    // The passed descriptor first moves out of the way of 0..2.
    int pass = -1;
    if (spec.passFd >= 0 && spec.passAs >= 0) {
        pass = ::fcntl(spec.passFd, F_DUPFD, 10 + spec.passAs);
        if (pass < 0)
            fail(errno);
    }
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
        fail(errno);
    if (pass >= 0 && ::dup2(pass, spec.passAs) < 0)
        fail(errno);
    // Nothing else of ours leaks into the child (descriptors another thread
    // opened without close-on-exec included); the report pipe closes on exec.
    unsigned first = static_cast<unsigned>(std::max(2, spec.passAs)) + 1;
    if (::close_range(first, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = static_cast<int>(first); fd < 4096; ++fd)
            if (fd != reportFd)
                ::close(fd);
    ::execve(spec.program.c_str(), argv, envp);
    fail(errno);
    ::_exit(127);
}

} // namespace

pid_t SpawnBoundChild(const BoundChildSpec& spec, std::string& error)
{
    std::vector<std::string> args = spec.args;
    std::vector<std::string> env = spec.env;
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int failure = 0;
    CSpawnerThread::Get().Run([&] {
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            failure = errno;
            return;
        }
        pid_t parent = ::getpid();
        pid = ::fork();
        if (pid == 0)
            ChildAfterFork(spec, argv.data(), envp.data(), parent, report[1]);
        ::close(report[1]);
        if (pid < 0) {
            failure = errno;
            ::close(report[0]);
            return;
        }
        // Nothing to read: the exec succeeded (the pipe closed with it).
        int code = 0;
        ssize_t got;
        do
            got = ::read(report[0], &code, sizeof code);
        while (got < 0 && errno == EINTR);
        ::close(report[0]);
        if (got == sizeof code) {
            failure = code ? code : ECHILD;
            int status = 0;
            ::waitpid(pid, &status, 0);
            pid = -1;
        }
    });
    if (pid < 0)
        error = StrFormat("cannot start %s: %s", spec.program, std::strerror(failure ? failure : ECHILD));
    return pid;
}

} // namespace platform
