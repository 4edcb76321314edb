#pragma once
// A private X server (Xvfb) of our own: the office runs on it, so that nothing
// of it ever appears on the user's desktop, no window of the user's can cover a
// show being captured, and conversions work on machines without any display.
// The server picks a free display number itself and reports it (-displayfd).
#include <sys/types.h>

#include <string>

namespace platform::x11 {

class CXvfbServer {
public:
    CXvfbServer() = default;
    ~CXvfbServer();  // stops the server
    CXvfbServer(const CXvfbServer&) = delete;
    CXvfbServer& operator=(const CXvfbServer&) = delete;

    // Starts Xvfb with one screen of width x height at 24 bits and waits (at most
    // timeoutMs) until it accepts connections. False with a reason in error.
    bool Start(int width, int height, int timeoutMs, std::string& error);
    // Ends the server (SIGTERM, then SIGKILL after a short grace) and reaps it.
    void Stop();

    bool IsRunning();
    pid_t Pid() const { return m_pid; }
    // ":<n>" once started; empty otherwise.
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace platform::x11
