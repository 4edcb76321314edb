// The terminal as the presenter's controls: see TerminalPresenter.h.
#include "cli/TerminalPresenter.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "cli/ManualKeys.h"
#include "platform/Thread.h"

CTerminalPresenter::CTerminalPresenter(int inputFd, std::function<void(const std::string&)> say,
                                       std::function<void()> cancel)
    : m_fd(inputFd), m_say(std::move(say)), m_cancel(std::move(cancel))
{
}

CTerminalPresenter::~CTerminalPresenter()
{
    Leave();
}

void CTerminalPresenter::Enter()
{
    m_presenting = true;
    m_started = false;
    m_terminal = std::make_unique<CSingleKeyTerminal>(m_fd);
    if (m_inputEnded) {
        m_say("The input has ended: nobody can present the slide show; cancelling.");
        m_cancel();
        return;
    }
    m_say("The slide show is ready: press Enter or Space to start the capture and to advance the show, "
          "f to finish, Ctrl+C to cancel.");
}

void CTerminalPresenter::Leave()
{
    if (!m_presenting)
        return;
    m_presenting = false;
    m_terminal.reset();
}

bool CTerminalPresenter::Poll(int timeoutMs)
{
    if (!m_manual.load()) {
        Leave();
        return false;
    }
    if (!m_presenting)
        Enter();
    if (m_inputEnded) {
        ::usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return true;
    }
    pollfd fd{m_fd, POLLIN, 0};
    const int ready = ::poll(&fd, 1, timeoutMs);
    if (ready <= 0)
        return true;
    char buffer[64];
    const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (got <= 0) {
        m_inputEnded = true;
        if (m_started) {
            m_say("The input ended: finishing the capture.");
            platform::PostThreadMessage(m_thread.load(), WM_MANUAL_FINISH, 0, 0);
        } else {
            m_say("The input ended before the start: cancelling.");
            m_cancel();
        }
        return true;
    }
    for (ssize_t i = 0; i < got; ++i)
        Handle(buffer[i]);
    return true;
}

void CTerminalPresenter::Handle(char key)
{
    const ManualKey action = MapManualKey(key, m_started);
    if (action == ManualKey::FinishBeforeStart) {
        m_say("Nothing is being recorded yet: press Enter or Space to start the capture (f finishes it "
              "afterwards, Ctrl+C cancels).");
        return;
    }
    const uint32_t message = ManualKeyMessage(action);
    if (!message)
        return;
    if (action == ManualKey::Start) {
        m_started = true;
        m_say("Capturing: Enter or Space for the next step, f to finish.");
    } else if (action == ManualKey::Finish) {
        m_say("Finishing the capture.");
    }
    platform::PostThreadMessage(m_thread.load(), message, 0, 0);
}
