// Child processes on pipes of ours, and command lines (see Process.h).
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/ChildSpawn.h"

namespace platform {

namespace {

// Closes only an open descriptor and always resets it to -1, so a second call, or a call on a
// member already closed, does nothing.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

// Each outer round skips white space, then gathers one argument until white space is met outside
// quotes. Quoting is a flag, not a delimiter, so a"b c"d becomes the single argument ab cd. An
// empty or all-blank line gives no arguments.
std::vector<std::string> SplitCommandLine(std::string_view line)
{
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (true) {
        while (i < n && isSpace(line[i]))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !isSpace(line[i]))) {
            // The whole run of backslashes is counted first, because its meaning depends on what
            // follows: three backslashes and a quote give one backslash plus a literal quote,
            // which is consumed here; two and a quote give one backslash and leave the quote to
            // toggle quoting.
            if (line[i] == '\\') {
                size_t count = 0;
                while (i < n && line[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
            } else if (line[i] == '"') {
                // A doubled quote inside quotes stands for one literal quote.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                } else {
                    // A lone quote is dropped and only flips the flag; a quote still open at the
                    // end of the line is closed by the end.
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg.push_back(line[i++]);
            }
        }
        // Pushed even when empty, so "" in the line survives as an empty argument.
        args.push_back(std::move(arg));
    }
    return args;
}

std::string JoinCommandLine(const std::vector<std::string>& args)
{
    std::string out;
    for (const auto& a : args) {
        if (!out.empty())
            out.push_back(' ');
        // Backslashes alone do not need quotes, because outside quotes SplitCommandLine keeps
        // backslashes that precede no quote literal.
        bool needQuotes = a.empty() || a.find_first_of(" \t\n\r\"") != std::string::npos;
        if (!needQuotes) {
            out += a;
            continue;
        }
        out.push_back('"');
        size_t backslashes = 0;
        for (char c : a) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            if (c == '"') {
                // n backslashes before a quote are written as 2n+1 so the split gives back n
                // backslashes and a literal quote; with n = 1, three backslashes and the quote are
                // written.
                out.append(backslashes * 2 + 1, '\\');
                out.push_back('"');
            } else {
                out.append(backslashes, '\\');
                out.push_back(c);
            }
            backslashes = 0;
        }
        out.append(backslashes * 2, '\\');
        out.push_back('"');
    }
    return out;
}

CChildProcess::~CChildProcess()
{
    Close();
}

int CChildProcess::Start(const std::vector<std::string>& args)
{
    // Clears any earlier child, its pipes and its status, so one object can run a new child.
    Close();
    m_status.reset();
    m_pid = -1;
    if (args.empty())
        return EINVAL;

    // Every descriptor is created close-on-exec, so that a child started by
    // another thread at the same moment never inherits our pipe ends.
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    if (::pipe2(inPipe, O_CLOEXEC) != 0)
        return errno;
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        return e;
    }

    // The child gets its own process group (no terminal signals of ours).
    ChildSpec spec;
    spec.program = args[0];
    spec.args = args;
    spec.stdinFd = inPipe[0];
    spec.stdoutFd = outPipe[1];
    // Standard error shares the output pipe, so both streams arrive interleaved in the order the
    // child wrote them.
    spec.stderrFd = outPipe[1];
    spec.group = ChildSpec::Group::Own;
    int error = 0;
    const pid_t pid = SpawnChild(spec, error);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    // The parent has already closed its copies of the child's ends; holding outPipe[1] open would
    // keep ReadOutput from ever reporting Ended.
    if (pid < 0) {
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        return error;
    }
    m_pid = pid;
    m_in = inPipe[1];
    // Only the read end is made non-blocking; m_in stays blocking, so WriteInput waits for a slow
    // reader.
    m_out = outPipe[0];
    ::fcntl(m_out, F_SETFL, ::fcntl(m_out, F_GETFL) | O_NONBLOCK);
    return 0;
}

// A read of bytes gives Data, zero gives Ended, EAGAIN gives NoData, EINTR retries and any other
// error gives Error.
CChildProcess::ReadStatus CChildProcess::ReadOutput(char* buffer, size_t capacity, size_t& got)
{
    got = 0;
    if (m_out < 0)
        return ReadStatus::Ended;
    while (true) {
        ssize_t n = ::read(m_out, buffer, capacity);
        if (n > 0) {
            got = static_cast<size_t>(n);
            return ReadStatus::Data;
        }
        if (n == 0)
            return ReadStatus::Ended;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ReadStatus::NoData;
        return ReadStatus::Error;
    }
}

bool CChildProcess::WriteInput(std::string_view text)
{
    if (m_in < 0)
        return false;
    // A child that has closed its input would raise SIGPIPE, which ends the whole
    // program by default: block it on this thread and consume what the write raised.
    sigset_t pipeSet;
    sigset_t old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // A SIGPIPE pending before the write is recorded so that only one raised by this write is
    // consumed.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    bool ok = true;
    bool broken = false;
    while (!text.empty()) {
        // The loop repeats because a pipe may take only part of the text per write; a zero-byte
        // write ends it as a failure.
        ssize_t n = ::write(m_in, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        broken = n < 0 && errno == EPIPE;
        ok = false;
        break;
    }
    // sigtimedwait with a zero timeout takes the pending SIGPIPE without blocking, so restoring
    // the mask does not deliver it.
    if (broken && !wasPending) {
        timespec zero {};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

// An exit code 3 gives 3, death by signal 9 gives 137, anything else -1; clearing m_pid stops
// later waits on a number the system may reuse.
void CChildProcess::Reaped(int rawStatus)
{
    if (WIFEXITED(rawStatus))
        m_status = WEXITSTATUS(rawStatus);
    else if (WIFSIGNALED(rawStatus))
        m_status = 128 + WTERMSIG(rawStatus);
    else
        m_status = -1;
    m_pid = -1;
}

bool CChildProcess::IsRunning()
{
    if (m_pid <= 0)
        return false;
    int raw = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &raw, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return true;
    // Any other result, such as an error, also stops tracking the child, with the status unknown.
    if (r == m_pid)
        Reaped(raw);
    else {
        m_status = -1; // reaped by someone else: the status is lost
        m_pid = -1;
    }
    return false;
}

// When the child was already reaped, or never started, the stored status is returned without
// waiting; it is empty for a never-started object.
std::optional<int> CChildProcess::Wait()
{
    if (m_pid > 0) {
        int raw = 0;
        pid_t r;
        do {
            r = ::waitpid(m_pid, &raw, 0);
        } while (r < 0 && errno == EINTR);
        if (r == m_pid)
            Reaped(raw);
        else {
            m_status = -1;
            m_pid = -1;
        }
    }
    return m_status;
}

void CChildProcess::Kill(int signal)
{
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

void CChildProcess::CloseInput()
{
    CloseFd(m_in);
}

void CChildProcess::CloseOutput()
{
    CloseFd(m_out);
}

// The input is closed first, so a child reading it sees end of file. Waiting goes in 10 ms steps:
// graceMs 2000 means at most 200 checks, and the default 0 kills a running child at once.
void CChildProcess::Close(int graceMs)
{
    CloseInput();
    CloseOutput();
    for (int waited = 0; waited < graceMs && IsRunning(); waited += 10) {
        timespec pause {0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    // Asked again because the loop can end on its time limit while the child still runs; Wait
    // reaps the killed child.
    if (m_pid > 0 && IsRunning()) {
        Kill(SIGKILL);
        Wait();
    }
}

} // namespace platform
