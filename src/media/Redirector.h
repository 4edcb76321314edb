#pragma once
// Runs a child process with its standard input, output and error on pipes and
// hands its output, piece by piece, to OnChildOutput on a reader thread of its own.
//
// Lifecycle: Idle -> StartChild -> Running (reader thread and child alive) -> the
// child ends (the reader thread drains the rest, reports the end and closes) or the
// owner calls Close -> Idle. Close may be reached from the owner and from the
// reader thread at the same time; everything is released exactly once.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Process.h"

class CRedirector {
public:
    CRedirector();
    virtual ~CRedirector();
    CRedirector(const CRedirector&) = delete;
    CRedirector& operator=(const CRedirector&) = delete;

    // Starts the child from a command line (split like the Windows runtime does)
    // or from its arguments. Any earlier child is closed first. On failure
    // "Redirect console error: %x\r\n" (the errno value) goes to OnRedirectError.
    bool StartChild(const std::string& commandLine);
    bool StartChild(const std::vector<std::string>& args);
    // False when no child input is open or the child no longer reads it.
    bool WriteChildInput(std::string_view text);
    // Stops the reader thread (waits up to 5 s), gives a child that still runs a
    // few seconds to end after its pipes are gone, then ends it, and releases
    // everything. Safe to call any number of times, from any thread.
    virtual void Close();

    // Exit status of the last child once it has ended and been reaped (exit code,
    // or 128 + signal number); empty before that. Close reaps the child.
    std::optional<int> GetExitStatus() const;

    // Milliseconds the reader thread waits between reads; 100.
    void SetPollInterval(int milliseconds) { m_pollInterval = milliseconds; }
    // Milliseconds Close gives a running child before it is killed.
    void SetCloseGrace(int milliseconds) { m_closeGrace = milliseconds; }

protected:
    // Called on the reader thread with each piece of output (at most 255 bytes)
    // and with "\r\n<TEST INFO>: Child process ended\r\n" when the output ends.
    virtual void OnChildOutput(const std::string& text);
    // Called with the text of a redirection failure.
    virtual void OnRedirectError(const std::string& text);

private:
    enum class Drain { More, Ended, Error };
    void ReaderThread();
    Drain DrainOutput();
    void SignalStop();

    mutable std::mutex m_lock; // guards the child, the stop pipe and the thread object
    platform::CChildProcess m_child;
    std::optional<int> m_exitStatus;
    std::thread m_reader;
    std::atomic<std::thread::id> m_readerId{};
    int m_stopPipe[2] = {-1, -1}; // the stop event: readable once signalled
    std::mutex m_doneLock;
    std::condition_variable m_doneSignal;
    bool m_readerDone = false;
    int m_pollInterval = 100;
    int m_closeGrace = 5000;
};
