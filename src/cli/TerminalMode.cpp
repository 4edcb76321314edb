// The terminal's single-key mode: see TerminalMode.h.
#include "cli/TerminalMode.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace {

// What a signal handler needs to put the terminal back: written before the
// mode changes, read by the handler.
struct termios g_saved;
std::atomic<int> g_savedFd{-1};

} // namespace

CSingleKeyTerminal::CSingleKeyTerminal(int fd) : m_fd(fd)
{
    if (!::isatty(fd) || g_savedFd.load() >= 0)
        return;
    struct termios mode;
    if (::tcgetattr(fd, &mode) != 0)
        return;
    g_saved = mode;
    g_savedFd.store(fd);
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &mode) != 0) {
        g_savedFd.store(-1);
        return;
    }
    m_active = true;
}

CSingleKeyTerminal::~CSingleKeyTerminal()
{
    Restore();
}

void CSingleKeyTerminal::Restore()
{
    if (!m_active)
        return;
    m_active = false;
    if (g_savedFd.exchange(-1) >= 0)
        ::tcsetattr(m_fd, TCSANOW, &g_saved);
}

void RestoreTerminalFromSignal()
{
    const int fd = g_savedFd.exchange(-1);
    if (fd >= 0)
        ::tcsetattr(fd, TCSANOW, &g_saved);
}
