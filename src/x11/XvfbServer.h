#pragma once
// A private X server (Xvfb) of our own: the office runs on it, so that nothing
// of it ever appears on the user's desktop, no window of the user's can cover a
// show being captured, and conversions work on machines without any display.
// It runs on a display number we choose (DisplayClaim.h) and reports when it is
// ready (-displayfd). It ends with this process however this process ends (see
// BoundChild.h).
#include <sys/types.h>

#include <string>

#include "platform/FileUtils.h"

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

class IDisplayProbe;

class CXvfbServer {
public:
    // probe: what the machine's display numbers look like; the system's own
    // when none is given (tests pass a scripted one).
    explicit CXvfbServer(IDisplayProbe* probe = nullptr);
    ~CXvfbServer();  // stops the server
    CXvfbServer(const CXvfbServer&) = delete;
    CXvfbServer& operator=(const CXvfbServer&) = delete;

    // Starts Xvfb with one screen of width x height at 24 bits and waits (at most
    // timeoutMs) until it is ready. False with a reason in error.
    bool Start(int width, int height, int timeoutMs, std::string& error);
    // Starts Xvfb as Start does, but returns as soon as the server listens on
    // the display number chosen for it (Display() names it): a client may
    // connect at once and is answered once the server is ready. A number that
    // another server takes meanwhile is given up for the next free one. At most
    // timeoutMs; false with a reason in error. Without openGl the server offers
    // no OpenGL (GLX), and comes up some 30 ms sooner.
    bool Launch(int width, int height, int timeoutMs, std::string& error, bool openGl = true);
    // Waits (at most timeoutMs) until a launched server reports that it is
    // ready; at once when it has. False with a reason in error, the server then
    // stopped.
    bool WaitReady(int timeoutMs, std::string& error);
    // Asks the server to end (SIGTERM) without waiting for it: whatever else
    // has to end meanwhile does so alongside. Stop then waits.
    void RequestStop();
    // Ends the server (SIGTERM, then SIGKILL after a short grace) and reaps it.
    void Stop();

    bool IsRunning();
    // The size the server was started with (0 x 0 before).
    ScreenSize Size() const { return m_size; }
    // Whether the server was started with OpenGL (GLX).
    bool OpenGl() const { return m_openGl; }
    pid_t Pid() const { return m_pid; }
    // ":<n>" once started; empty otherwise.
    const std::string& Display() const { return m_display; }

private:
    // Reads what the server reported so far, waiting at most timeoutMs for
    // more; true once its report is complete.
    bool ReadReport(int timeoutMs);
    void Forget();

    IDisplayProbe* m_probe;
    pid_t m_pid = -1;
    int m_number = -1;
    int m_lastNumber = -1;  // the number of the server before: the next one starts looking there
    bool m_stopRequested = false;
    bool m_ready = false;
    UniqueFd m_report;      // the server's readiness report (-displayfd)
    bool m_reportEnded = false;
    std::string m_reported;
    std::string m_display;
    ScreenSize m_size;
    bool m_openGl = true;
};

} // namespace platform::x11
