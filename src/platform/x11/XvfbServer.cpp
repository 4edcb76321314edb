/*
 * Starts a virtual framebuffer X server as a child process, learns its display number, and stops
 * it. Start finds the binary, spawns it through SpawnBoundChild with the write end of a pipe as
 * descriptor 3 and "-displayfd 3", then reads digits up to a newline before a deadline. m_pid is
 * set once the child exists; m_display and m_size only after the number arrives. IsRunning reaps
 * without blocking and clears the state once the child has ended. Stop, which the destructor also
 * calls, sends SIGTERM, waits up to 2 s, then sends SIGKILL.
 */
#include "platform/x11/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

// The whole environment is copied into the child's spec.
extern char** environ;

namespace platform::x11 {

namespace {

// Empty when neither path is executable; Start then reports that Xvfb is missing.
std::string FindXvfb()
{
    for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (access(candidate, X_OK) == 0)
            return candidate;
    return {};
}

} // namespace

CXvfbServer::~CXvfbServer()
{
    Stop();
}

// 1920x1080 gives (1920+640+15)/16*16 = 2560 and (1080+520+15)/16*16 = 1600. 3000x2000 gives
// 3648x2528. A negative size counts as 0, the result is at least 2560x1600 and at most 16384, and
// int64_t keeps large inputs from overflowing.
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
    // A positive m_pid means a server from an earlier Start is still tracked.
    if (m_pid > 0) {
        error = "already started";
        return false;
    }
    std::string program = FindXvfb();
    if (program.empty()) {
        error = "Xvfb is not installed";
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = StrFormat("pipe: %s", strerror(errno));
        return false;
    }
    // The child gets the write end as descriptor 3. The server leads a group of
    // its own (a terminal's Ctrl+C reaches us, and we end it), and ends with us.
    constexpr int kChildFd = 3;
    std::string screen = StrFormat("%dx%dx24", width, height);
    platform::BoundChildSpec spec;
    spec.program = program;
    spec.args = {program, "-displayfd", std::to_string(kChildFd), "-screen", "0", screen,
                 "-nolisten", "tcp", "-noreset", "-nocursor"};
    for (char** e = environ; *e; ++e)
        spec.env.emplace_back(*e);
    spec.passFd = fds[1];
    spec.passAs = kChildFd;
    pid_t pid = platform::SpawnBoundChild(spec, error);
    // The parent's copy of the write end is closed, so read returns end of file if the server
    // exits without reporting instead of waiting until the deadline.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    m_pid = pid;

    // The server writes its display number and a newline once it is ready.
    std::string number;
    // One deadline covers all polls and reads, so partial reads never extend the total wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool complete = false;
    while (!complete) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the time ran out, and a negative value other than EINTR is a poll error.
        if (n <= 0)
            break;
        char buffer[32];
        ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;  // the server ended before it was ready
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == '\n') {
                complete = true;
                break;
            }
            // Only digits are kept, at most 8; "42\n" yields ":42".
            if (buffer[i] >= '0' && buffer[i] <= '9' && number.size() < 8)
                number += buffer[i];
        }
    }
    close(fds[0]);
    if (!complete || number.empty()) {
        error = "Xvfb did not report a display";
        // Kills and reaps the started server so no unreported server is left running.
        Stop();
        return false;
    }
    m_display = ":" + number;
    m_size = ScreenSize{width, height};
    return true;
}

bool CXvfbServer::IsRunning()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    pid_t r = waitpid(m_pid, &status, WNOHANG);
    // ECHILD means the child was already reaped, so it counts as ended too.
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        m_pid = -1;
        m_display.clear();
        return false;
    }
    return true;
}

void CXvfbServer::Stop()
{
    if (m_pid <= 0)
        return;
    // Asks politely first, then checks every 10 ms for up to 2000 ms.
    kill(m_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || (r < 0 && errno == ECHILD))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            // After the deadline, a blocking wait reaps the killed process.
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Cleared in every case, so a later Start is not refused.
    m_pid = -1;
    m_display.clear();
}

} // namespace platform::x11
