/*
 * Runs a private PulseAudio daemon as a child of this process and stops it again. Start prepares
 * the folder, arguments and environment, then hands the fork to m_waiter. That thread forks,
 * reports the pid back through a condition variable, and blocks in Reap until the daemon ends.
 * Reap publishes the status in m_status under m_lock and wakes m_ended, which Start's readiness
 * loop and Stop both wait on.
 */
#include "pulse/PulseDaemon.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "pulse/PulseConnection.h"

namespace fs = std::filesystem;

namespace pulse {

namespace {

// A folder of ours: created private, or an existing folder owned by us that is
// not a link.
bool MakePrivateFolder(const std::string& path, std::string& error)
{
    // The 0700 mode applies only to a new folder; EEXIST is accepted, and the existing entry is
    // then judged by the lstat below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    // lstat does not follow a symbolic link, so a link to a folder fails S_ISDIR; the owner must
    // be the real user id.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        error = path + " is not a private folder of this user";
        return false;
    }
    return true;
}

// The first of two fixed paths that is executable, otherwise the bare name.
std::string FindDaemonProgram()
{
    for (const char* candidate : {"/usr/bin/pulseaudio", "/usr/local/bin/pulseaudio"})
        if (::access(candidate, X_OK) == 0)
            return candidate;
    return "pulseaudio";
}

} // namespace

bool CPulseDaemon::Start(const std::string& folder, int timeoutMs, std::string& error)
{
    // Stop first, so a second Start ends the earlier daemon and removes its folder.
    Stop();
    if (!MakePrivateFolder(folder, error))
        return false;
    const std::string runtime = folder + "/runtime";
    if (!MakePrivateFolder(runtime, error))
        return false;
    m_folder = folder;
    const std::string socket = folder + "/native";
    ::unlink(socket.c_str()); // left by a daemon of ours that was killed
    m_server = "unix:" + socket;

    // Everything the child needs is prepared before the fork.
    const std::string program = FindDaemonProgram();
    // -n skips the default startup script, so the -L module is the only one loaded: the native
    // protocol on the folder's socket with anonymous access.
    std::vector<std::string> args = {program,
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--system=no",
                                     "--realtime=no",
                                     "--high-priority=no",
                                     "--log-target=stderr",
                                     "-L",
                                     "module-native-protocol-unix auth-anonymous=1 socket=" + socket};
    // HOME and the XDG and PULSE paths point into the folder, so the daemon's config, state and
    // runtime files stay there and are removed with it.
    std::vector<std::string> env = {"HOME=" + folder, "XDG_RUNTIME_DIR=" + runtime, "PULSE_RUNTIME_PATH=" + runtime,
                                    "XDG_CONFIG_HOME=" + folder + "/config", "PULSE_STATE_PATH=" + folder + "/state",
                                    "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string logPath = folder + "/daemon.log";
    const pid_t parent = ::getpid();

    // The daemon is started by a thread that lives exactly as long as it runs:
    // its death signal is tied to the thread that forked it.
    std::mutex startLock;
    std::condition_variable started;
    pid_t child = 0;
    int forkError = 0;
    m_status.reset();
    // The thread uses Start's locals by reference only until it has published child; after that it
    // touches only its own pid and this.
    m_waiter = std::thread([&, this] {
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The death signal is armed only now; a parent other than the recorded pid means this
            // process is already gone, so the child exits with 127 instead of running unattended.
            if (::getppid() != parent)
                ::_exit(127);
            const int in = ::open("/dev/null", O_RDONLY);
            if (in >= 0)
                ::dup2(in, 0);
            // dup2 gives descriptors 1 and 2 without O_CLOEXEC, so they survive execve while the
            // original log descriptor is closed by it.
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            // execve keeps the forking thread's signal mask; an empty mask lets the daemon receive
            // SIGTERM and its other signals.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        const int saved = errno;
        if (log >= 0)
            ::close(log);
        {
            // Notified under the lock: Start's locals end once it returns.
            std::lock_guard guard(startLock);
            child = pid;
            forkError = pid < 0 ? saved : 0;
            started.notify_all();
        }
        if (pid > 0)
            Reap(pid);
    });
    {
        std::unique_lock guard(startLock);
        // fork never returns 0 in the parent, so child != 0 means the thread has reported either a
        // pid or -1.
        started.wait(guard, [&] { return child != 0; });
    }
    // After a failed fork the thread has nothing left to do, so this join does not block for long.
    if (child < 0) {
        m_waiter.join();
        error = std::string("cannot start the sound server: ") + std::strerror(forkError);
        fs::remove_all(m_folder);
        m_folder.clear();
        return false;
    }
    m_pid = child;

    // Ready once its socket takes connections.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string reason;
    while (true) {
        // Checked first, so a daemon that exits during startup is reported at once instead of
        // after the timeout.
        if (!IsRunning()) {
            error = "the sound server ended at once (see " + logPath + ")";
            break;
        }
        CPulseConnection probe;
        // A fresh probe each round, disconnected when it leaves scope. The deadline is checked
        // only after an attempt, so even timeoutMs 0 tries one connect.
        if (::access(socket.c_str(), F_OK) == 0 && probe.Connect(m_server, 2000, reason))
            return true;
        if (std::chrono::steady_clock::now() > deadline) {
            error = "the sound server did not answer: " + reason;
            break;
        }
        // The socket appears within milliseconds of the start; wait for the
        // daemon's end or a short while, whichever comes first.
        std::unique_lock guard(m_lock);
        // Reap notifies m_ended, so a daemon that ends cuts the 50 ms wait short.
        m_ended.wait_for(guard, std::chrono::milliseconds(50), [&] { return m_status.has_value(); });
    }
    // Ends whatever was started and removes the folder, so a failed Start leaves nothing running.
    Stop();
    return false;
}

void CPulseDaemon::Reap(pid_t pid)
{
    int status = 0;
    // Retries only on EINTR; on any other failure status stays 0 and the end is recorded as exit
    // status 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard guard(m_lock);
        // A death by signal becomes 128 plus its number, as a shell reports it: SIGTERM (15) gives
        // 143.
        m_status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    m_ended.notify_all();
}

bool CPulseDaemon::IsRunning()
{
    std::lock_guard guard(m_lock);
    // Running means a pid was taken and Reap has not yet recorded a status.
    return m_pid > 0 && !m_status;
}

void CPulseDaemon::Stop()
{
    if (m_pid > 0) {
        std::unique_lock guard(m_lock);
        // A reaped daemon is not signalled again, as its pid may already name another process.
        if (!m_status) {
            ::kill(m_pid, SIGTERM);
            // Five seconds of grace after SIGTERM, then SIGKILL; Reap still records the end either
            // way.
            if (!m_ended.wait_for(guard, std::chrono::seconds(5), [&] { return m_status.has_value(); }))
                ::kill(m_pid, SIGKILL);
        }
    }
    // The waiter returns only after Reap, so this join waits for the daemon's actual end.
    if (m_waiter.joinable())
        m_waiter.join();
    m_pid = -1;
    if (!m_folder.empty()) {
        std::error_code ec;
        // The error_code form does not throw when removal fails.
        fs::remove_all(m_folder, ec);
        m_folder.clear();
    }
    m_server.clear();
}

} // namespace pulse
