// Starting a child process: posix_spawn, or fork and exec for a child bound to
// us by a parent-death signal (see ChildSpawn.h).
#include "platform/ChildSpawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/ProgramSearch.h"

extern char** environ;

namespace platform {

namespace {

// Descriptors of ours lifted above the standard ones and closed on exec: a
// source that is itself 0, 1 or 2 would be overwritten by another stream's
// set-up, and one that is already its target would keep close-on-exec.
class CLiftedFds {
public:
    ~CLiftedFds()
    {
        for (int fd : m_fds)
            ::close(fd);
    }
    // -1 and kInheritStream pass through; -1 with error set when it fails.
    int Lift(int fd, int above, int& error)
    {
        if (fd < 0)
            return fd;
        int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, above);
        if (lifted < 0) {
            error = errno;
            return -1;
        }
        m_fds.push_back(lifted);
        return lifted;
    }

private:
    std::vector<int> m_fds;
};

struct Prepared {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
    int in = -1, out = -1, err = -1, pass = -1;
    // The descriptor kept in the child beyond 0..2 (passAs); -1: none.
    int keep = -1;
};

bool Prepare(const ChildSpec& spec, CLiftedFds& lifted, Prepared& p, int& error)
{
    if (spec.args.empty()) {
        error = EINVAL;
        return false;
    }
    p.program = FindProgram(spec.program);
    if (p.program.empty()) {
        error = ENOENT;
        return false;
    }
    p.args = spec.args;
    for (auto& a : p.args)
        p.argv.push_back(a.data());
    p.argv.push_back(nullptr);
    if (spec.env) {
        p.env = *spec.env;
        for (auto& e : p.env)
            p.envp.push_back(e.data());
        p.envp.push_back(nullptr);
    }
    error = 0;
    p.in = lifted.Lift(spec.stdinFd, 3, error);
    if (spec.outputPath.empty()) {
        p.out = lifted.Lift(spec.stdoutFd, 3, error);
        p.err = lifted.Lift(spec.stderrFd, 3, error);
    }
    const bool passing = spec.passFd >= 0 && spec.passAs >= 0;
    if (passing)
        p.pass = lifted.Lift(spec.passFd, spec.passAs + 1, error);
    p.keep = passing && spec.passAs > 2 ? spec.passAs : -1;
    return error == 0;
}

int ResetSignalsAndMask()
{
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP)
            ::sigaction(s, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    return ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// One standard stream in the child after fork.
bool SetStream(int source, int target, int flags)
{
    if (source == kInheritStream)
        return true;
    if (source < 0) {
        int null = ::open("/dev/null", flags);
        if (null < 0)
            return false;
        if (null == target)
            return true;
        bool ok = ::dup2(null, target) >= 0;
        ::close(null);
        return ok;
    }
    return ::dup2(source, target) >= 0;
}

// After fork, before exec: only async-signal-safe calls.
[[noreturn]] void BoundChildAfterFork(const ChildSpec& spec, const Prepared& p, pid_t parent, int reportFd)
{
    auto fail = [reportFd](int code) {
        (void)!::write(reportFd, &code, sizeof code);
        ::_exit(127);
    };
    if (::prctl(PR_SET_PDEATHSIG, spec.deathSignal) != 0)
        fail(errno);
    // The parent may have gone before the signal was armed.
    if (::getppid() != parent)
        ::_exit(127);
    if (spec.group == ChildSpec::Group::Own)
        ::setpgid(0, 0);
    else if (spec.group == ChildSpec::Group::Session)
        ::setsid();
    ResetSignalsAndMask();
    if (!SetStream(p.in, 0, O_RDONLY))
        fail(errno);
    if (!spec.outputPath.empty()) {
        int out = ::open(spec.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            fail(errno);
        if (out > 2)
            ::close(out);
    } else if (!SetStream(p.out, 1, O_WRONLY) || !SetStream(p.err, 2, O_WRONLY)) {
        fail(errno);
    }
    if (p.pass >= 0 && ::dup2(p.pass, spec.passAs) < 0)
        fail(errno);
    // Nothing else of ours reaches the program (descriptors another thread
    // opened without close-on-exec included); the report pipe closes on exec.
    auto closeOnExec = [reportFd](int first, int last) {
        if (first > last)
            return;
        if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = first; fd <= std::min(last, 4095); ++fd)
                if (fd != reportFd)
                    ::close(fd);
    };
    if (p.keep > 0) {
        closeOnExec(3, p.keep - 1);
        closeOnExec(p.keep + 1, INT_MAX);
    } else {
        closeOnExec(3, INT_MAX);
    }
    ::execve(p.program.c_str(), p.argv.data(), p.envp.empty() ? environ : p.envp.data());
    fail(errno);
    ::_exit(127);
}

pid_t ForkBound(const ChildSpec& spec, const Prepared& p, int& error)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0)
        BoundChildAfterFork(spec, p, parent, report[1]);
    ::close(report[1]);
    if (pid < 0) {
        error = errno;
        ::close(report[0]);
        return -1;
    }
    // Nothing to read: the exec succeeded (the pipe closed with it).
    int code = 0;
    ssize_t got;
    do
        got = ::read(report[0], &code, sizeof code);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == sizeof code) {
        error = code ? code : ECHILD;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    return pid;
}

// One standard stream as a file action of posix_spawn.
void AddStream(posix_spawn_file_actions_t& actions, int source, int target, int flags)
{
    if (source == kInheritStream)
        return;
    if (source < 0)
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null", flags, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, source, target);
}

pid_t Spawn(const ChildSpec& spec, const Prepared& p, int& error)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        error = ENOMEM;
        return -1;
    }
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        error = ENOMEM;
        return -1;
    }
    AddStream(actions, p.in, 0, O_RDONLY);
    if (!spec.outputPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, spec.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        AddStream(actions, p.out, 1, O_WRONLY);
        AddStream(actions, p.err, 2, O_WRONLY);
    }
    if (p.pass >= 0)
        posix_spawn_file_actions_adddup2(&actions, p.pass, spec.passAs);
    // Nothing else of ours reaches the program (descriptors another thread
    // opened without close-on-exec included).
    if (p.keep > 0) {
        for (int fd = 3; fd < p.keep; ++fd)
            posix_spawn_file_actions_addclose(&actions, fd);
        posix_spawn_file_actions_addclosefrom_np(&actions, p.keep + 1);
    } else {
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }

    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (spec.group == ChildSpec::Group::Own) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    } else if (spec.group == ChildSpec::Group::Session) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&attr, flags);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, p.program.c_str(), &actions, &attr, p.argv.data(),
                                 p.envp.empty() ? environ : const_cast<char* const*>(p.envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error = rc;
        return -1;
    }
    return pid;
}

} // namespace

pid_t SpawnChild(const ChildSpec& spec, int& error)
{
    error = 0;
    CLiftedFds lifted;
    Prepared prepared;
    if (!Prepare(spec, lifted, prepared, error))
        return -1;
    return spec.deathSignal != 0 ? ForkBound(spec, prepared, error) : Spawn(spec, prepared, error);
}

} // namespace platform
