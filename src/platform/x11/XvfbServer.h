#pragma once
// A private X server (Xvfb) of our own: the office runs on it, so that nothing
// of it ever appears on the user's desktop, no window of the user's can cover a
// show being captured, and conversions work on machines without any display.
// The server picks a free display number itself and reports it (-displayfd).
// It ends with this process however this process ends (see BoundChild.h).
#include <sys/types.h>

#include <string>

namespace platform::x11 {

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// The screen a private display needs to show a picture of width x height in a
// window with the frame's bars around it: never smaller than 2560 x 1600 (a
// 1920 x 1080 show with room to spare), and growing with larger pictures
// (3840 x 2160 gets 4480 x 2688).
ScreenSize ScreenSizeFor(int pictureWidth, int pictureHeight);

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
    // The size the server was started with (0 x 0 before).
    ScreenSize Size() const { return m_size; }
    pid_t Pid() const { return m_pid; }
    // ":<n>" once started; empty otherwise.
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
    ScreenSize m_size;
};

} // namespace platform::x11
