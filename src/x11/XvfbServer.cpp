// The private Xvfb server: started on a display number of ours, made ready, ended (see XvfbServer.h).
#include "x11/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/BoundChild.h"
#include "platform/StrFormat.h"
#include "platform/Ticks.h"
#include "x11/DisplayClaim.h"

extern char** environ;

namespace platform::x11 {

namespace {

std::string FindXvfb()
{
    for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (access(candidate, X_OK) == 0)
            return candidate;
    return {};
}

using Clock = std::chrono::steady_clock;

// Ends a child of ours and reaps it: SIGTERM (unless it was sent before), then
// SIGKILL when it is still there after graceMs.
void EndChild(pid_t pid, bool terminateSent, int graceMs)
{
    if (!terminateSent)
        kill(pid, SIGTERM);
    // Readable once the child has ended: its end is seen when it happens.
    const UniqueFd ended = AdoptFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return;
        const int left = platform::MillisecondsUntil(deadline);
        if (left == 0)
            break;
        if (ended) {
            pollfd p{*ended, POLLIN, 0};
            poll(&p, 1, left);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 5)));
        }
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The machine's display numbers, for servers not given a probe of their own.
CSystemDisplayProbe g_systemProbe;

} // namespace

CXvfbServer::CXvfbServer(IDisplayProbe* probe) : m_probe(probe ? probe : &g_systemProbe) {}

CXvfbServer::~CXvfbServer()
{
    Stop();
}

ScreenSize ScreenSizeFor(int pictureWidth, int pictureHeight)
{
    // Room for the frame, its menus and tool bars and the bars around the show,
    // in whole multiples of 16.
    constexpr int kMarginX = 640;
    constexpr int kMarginY = 520;
    auto fit = [](int picture, int margin, int least) {
        const int64_t wanted = (static_cast<int64_t>(std::max(picture, 0)) + margin + 15) / 16 * 16;
        return static_cast<int>(std::clamp<int64_t>(wanted, least, 16384));
    };
    return ScreenSize{fit(pictureWidth, kMarginX, 2560), fit(pictureHeight, kMarginY, 1600)};
}

bool CXvfbServer::Start(int width, int height, int timeoutMs, std::string& error)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return Launch(width, height, timeoutMs, error) && WaitReady(platform::MillisecondsUntil(deadline), error);
}

bool CXvfbServer::Launch(int width, int height, int timeoutMs, std::string& error, bool openGl)
{
    if (m_pid > 0) {
        error = "already started";
        return false;
    }
    std::string program = FindXvfb();
    if (program.empty()) {
        error = "Xvfb is not installed";
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string screen = StrFormat("%dx%dx24", width, height);
    IDisplayProbe& probe = *m_probe;
    // A server started again looks for the number it had first: whoever keeps
    // the display's name finds it there again.
    int first = std::max(m_lastNumber, 0);
    constexpr int kMaxAttempts = 20;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const int number = ChooseDisplayNumber(probe, first);
        if (number < 0) {
            error = "no free display number";
            return false;
        }
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            error = StrFormat("pipe: %s", strerror(errno));
            return false;
        }
        // The child gets the write end as descriptor 3. The server leads a group
        // of its own (a terminal's Ctrl+C reaches us, and we end it), and ends
        // with us.
        constexpr int kChildFd = 3;
        platform::BoundChildSpec spec;
        spec.program = program;
        spec.args = {program, ":" + std::to_string(number), "-displayfd", std::to_string(kChildFd), "-screen", "0",
                     screen, "-nolisten", "tcp", "-noreset", "-nocursor"};
        if (!openGl) {
            // Its OpenGL loads a software renderer of some size at every start.
            spec.args.push_back("-extension");
            spec.args.push_back("GLX");
        }
        for (char** e = environ; *e; ++e)
            spec.env.emplace_back(*e);
        spec.passFd = fds[1];
        spec.passAs = kChildFd;
        const pid_t pid = platform::SpawnBoundChild(spec, error);
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return false;
        }
        m_pid = pid;
        m_number = number;
        m_report = AdoptFd(fds[0]);
        for (;;) {
            const DisplayClaim claim = CheckDisplayClaim(probe, number, pid, IsRunning());
            if (claim == DisplayClaim::Ours) {
                m_display = ":" + std::to_string(number);
                m_lastNumber = number;
                m_size = ScreenSize{width, height};
                m_openGl = openGl;
                return true;
            }
            if (claim == DisplayClaim::Lost)
                break;
            if (platform::MillisecondsUntil(deadline) == 0) {
                error = StrFormat("Xvfb did not listen on display :%d", number);
                Stop();
                return false;
            }
            // The socket listens a few milliseconds after the start; the
            // report ends early when the server does.
            ReadReport(1);
        }
        // Another server took the number between our look and our start.
        Stop();
        first = number + 1;
    }
    error = "no display number could be had";
    return false;
}

bool CXvfbServer::ReadReport(int timeoutMs)
{
    if (m_ready)
        return true;
    if (!m_report || m_reportEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return false;
    }
    pollfd p{*m_report, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buffer[32];
    const ssize_t got = read(*m_report, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
        return false;
    if (got <= 0) {
        m_reportEnded = true;  // the server ended before it was ready
        return false;
    }
    // The display number and a newline.
    for (ssize_t i = 0; i < got && !m_ready; ++i) {
        if (buffer[i] == '\n')
            m_ready = true;
        else if (buffer[i] >= '0' && buffer[i] <= '9' && m_reported.size() < 8)
            m_reported += buffer[i];
    }
    return m_ready;
}

bool CXvfbServer::WaitReady(int timeoutMs, std::string& error)
{
    if (m_pid <= 0) {
        error = "Xvfb is not running";
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_ready && !m_reportEnded && m_report) {
        const int left = platform::MillisecondsUntil(deadline);
        if (left == 0)
            break;
        ReadReport(left);
    }
    if (!m_ready) {
        error = "Xvfb did not report a display";
        Stop();
        return false;
    }
    if (m_report) {
        m_report.reset();
        if (m_reported != std::to_string(m_number)) {
            error = StrFormat("Xvfb reported display :%s instead of :%d", m_reported, m_number);
            Stop();
            return false;
        }
    }
    return true;
}

bool CXvfbServer::IsRunning()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        Forget();
        return false;
    }
    return true;
}

void CXvfbServer::RequestStop()
{
    if (m_pid <= 0 || m_stopRequested)
        return;
    kill(m_pid, SIGTERM);
    m_stopRequested = true;
}

void CXvfbServer::Stop()
{
    if (m_pid <= 0)
        return;
    EndChild(m_pid, m_stopRequested, 2000);
    Forget();
}

void CXvfbServer::Forget()
{
    m_pid = -1;
    m_number = -1;
    m_stopRequested = false;
    m_ready = false;
    m_report.reset();
    m_reportEnded = false;
    m_reported.clear();
    m_display.clear();
}

} // namespace platform::x11
