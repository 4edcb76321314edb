#pragma once
// A private PulseAudio daemon: started with a runtime folder of its own (its
// socket, cookie and log live there), reachable only through that socket, and
// stopped again with the folder removed. It is tied to this process: should the
// process die, the daemon gets SIGTERM.
#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pulse {

class CPulseDaemon {
public:
    CPulseDaemon() = default;
    CPulseDaemon(const CPulseDaemon&) = delete;
    CPulseDaemon& operator=(const CPulseDaemon&) = delete;
    ~CPulseDaemon() { Stop(); }

    // Starts the daemon in folder (created with mode 0700; an existing one of
    // ours is reused) and waits up to timeoutMs until it takes connections.
    // False with a reason in error; nothing is left running then.
    bool Start(const std::string& folder, int timeoutMs, std::string& error);
    // Ends the daemon (SIGTERM, SIGKILL after a grace time), reaps it and
    // removes its folder. Nothing when it does not run.
    void Stop();

    bool IsRunning();
    pid_t Pid() const { return m_pid; }
    // "unix:<folder>/native"
    std::string ServerString() const { return m_server; }

private:
    void Reap(pid_t pid);

    std::string m_folder;
    std::string m_server;
    pid_t m_pid = -1;
    std::thread m_waiter; // started the daemon and waits for its end
    std::mutex m_lock;
    std::condition_variable m_ended;
    std::optional<int> m_status;
};

} // namespace pulse
