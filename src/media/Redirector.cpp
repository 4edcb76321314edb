#include "media/Redirector.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/StrFormat.h"

namespace {
constexpr const char* kChildEnded = "\r\n<TEST INFO>: Child process ended\r\n";
constexpr size_t kReadPiece = 255;
} // namespace

CRedirector::CRedirector() = default;

CRedirector::~CRedirector()
{
    Close();
}

void CRedirector::OnChildOutput(const std::string&) {}

void CRedirector::OnRedirectError(const std::string&) {}

bool CRedirector::StartChild(const std::string& commandLine)
{
    return StartChild(platform::SplitCommandLine(commandLine));
}

bool CRedirector::StartChild(const std::vector<std::string>& args)
{
    Close();
    int error = 0;
    {
        std::lock_guard lock(m_lock);
        {
            std::lock_guard done(m_doneLock);
            m_readerDone = false;
        }
        error = m_child.Start(args);
        if (error == 0 && ::pipe2(m_stopPipe, O_CLOEXEC) != 0)
            error = errno;
        if (error == 0) {
            try {
                m_reader = std::thread(&CRedirector::ReaderThread, this);
            } catch (const std::system_error& e) {
                error = e.code().value() ? e.code().value() : EAGAIN;
            }
        }
    }
    if (error == 0)
        return true;
    OnRedirectError(StrFormat("Redirect console error: %x\r\n", error));
    Close();
    errno = error;
    return false;
}

bool CRedirector::WriteChildInput(std::string_view text)
{
    std::lock_guard lock(m_lock);
    return m_child.WriteInput(text);
}

std::optional<int> CRedirector::GetExitStatus() const
{
    std::lock_guard lock(m_lock);
    return m_child.ExitStatus();
}

void CRedirector::SignalStop()
{
    if (m_stopPipe[1] >= 0) {
        char c = 1;
        while (::write(m_stopPipe[1], &c, 1) < 0 && errno == EINTR) {
        }
    }
}

CRedirector::Drain CRedirector::DrainOutput()
{
    char buffer[kReadPiece + 1];
    while (true) {
        size_t got = 0;
        platform::CChildProcess::ReadStatus status;
        {
            std::lock_guard lock(m_lock);
            status = m_child.ReadOutput(buffer, kReadPiece, got);
        }
        switch (status) {
        case platform::CChildProcess::ReadStatus::Data:
            OnChildOutput(std::string(buffer, got));
            continue;
        case platform::CChildProcess::ReadStatus::NoData:
            return Drain::More;
        case platform::CChildProcess::ReadStatus::Ended:
            OnChildOutput(kChildEnded);
            return Drain::Ended;
        case platform::CChildProcess::ReadStatus::Error:
            break;
        }
        OnRedirectError("Read stdout pipe error\r\n");
        return Drain::Error;
    }
}

void CRedirector::ReaderThread()
{
    m_readerId.store(std::this_thread::get_id());
    int outFd;
    int stopFd;
    {
        std::lock_guard lock(m_lock);
        outFd = m_child.OutputFd();
        stopFd = m_stopPipe[0];
    }
    bool endedByItself = DrainOutput() != Drain::More;
    while (!endedByItself) {
        pollfd fds[2] = {{outFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        int r = ::poll(fds, 2, m_pollInterval);
        if (r < 0 && errno != EINTR) {
            OnRedirectError("Read stdout pipe error\r\n");
            endedByItself = true;
            break;
        }
        if (r > 0 && fds[1].revents != 0)
            break; // stopped by the owner
        bool running;
        {
            std::lock_guard lock(m_lock);
            running = m_child.IsRunning();
        }
        Drain d = DrainOutput();
        if (!running) {
            // The child has ended. Its output normally ends with it; when a process
            // it started still holds the pipe, the end is reported all the same.
            if (d == Drain::More)
                OnChildOutput(kChildEnded);
            endedByItself = true;
        } else if (d != Drain::More) {
            endedByItself = true;
        }
    }
    if (endedByItself)
        Close();
    {
        std::lock_guard done(m_doneLock);
        m_readerDone = true;
    }
    m_doneSignal.notify_all();
}

void CRedirector::Close()
{
    const bool onReader = m_readerId.load() == std::this_thread::get_id();
    if (!onReader) {
        std::thread reader;
        {
            std::lock_guard lock(m_lock);
            reader = std::move(m_reader);
            if (reader.joinable())
                SignalStop();
        }
        if (reader.joinable()) {
            std::unique_lock done(m_doneLock);
            bool stopped = m_doneSignal.wait_for(done, std::chrono::milliseconds(5000), [this] { return m_readerDone; });
            done.unlock();
            if (!stopped) {
                // A thread cannot be terminated safely here: the child is ended
                // instead, which releases a reader that waits on it.
                OnRedirectError("The redir thread is dead\r\n");
                std::lock_guard lock(m_lock);
                m_child.Kill(SIGKILL);
            }
            reader.join();
        }
        m_readerId.store(std::thread::id());
    }

    std::lock_guard lock(m_lock);
    if (onReader) {
        // The reader thread has seen the output end: it releases the pipes. The
        // process itself is reaped by the owner's Close, which may wait for it.
        m_child.CloseInput();
        m_child.CloseOutput();
        for (int& fd : m_stopPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        return;
    }
    if (m_child.IsStarted()) {
        // Give the child time to finish what it was asked (for example to quit
        // after "q"), keeping its output flowing so it never blocks on a full pipe.
        m_child.CloseInput();
        char sink[4096];
        for (int waited = 0; waited < m_closeGrace && m_child.IsRunning(); waited += 10) {
            size_t got = 0;
            while (m_child.ReadOutput(sink, sizeof sink, got) == platform::CChildProcess::ReadStatus::Data) {
            }
            ::usleep(10 * 1000);
        }
    }
    m_child.Close(0);
    for (int& fd : m_stopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
