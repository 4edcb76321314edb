#pragma once
// Child processes whose standard input, output and error are pipes of ours.
// The child is started by SpawnChild (ChildSpawn.h); no shell is involved, so
// arguments reach the program exactly as given (spaces, quotes and shell
// characters included). Standard output and standard error share one pipe, as a
// console would show them.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProgramSearch.h"

namespace platform {

// Splits a command line the way the Windows C runtime does: white space separates
// arguments outside double quotes; a quote toggles quoting; 2n backslashes before a
// quote become n backslashes, 2n+1 become n and a literal quote; other backslashes
// are literal. Used where a caller hands over one command line.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The reverse: one command line whose SplitCommandLine gives back the arguments.
std::string JoinCommandLine(const std::vector<std::string>& args);

class CChildProcess {
public:
    CChildProcess() = default;
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    // A child that still runs is killed and reaped; the pipes are closed.
    ~CChildProcess();

    // Starts args[0] (resolved with FindProgram) with the remaining arguments.
    // Returns 0 or an errno value (ENOENT when the program cannot be found).
    int Start(const std::vector<std::string>& args);

    bool IsStarted() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Read end of the child's output (standard output and error), non-blocking;
    // -1 when closed.
    int OutputFd() const { return m_out; }

    enum class ReadStatus { Data, NoData, Ended, Error };
    // Reads what is available now, at most capacity bytes, without waiting.
    // Ended = the child closed its output (every writer is gone).
    ReadStatus ReadOutput(char* buffer, size_t capacity, size_t& got);

    // Writes all of text to the child's standard input. False when the input is
    // closed or the child no longer reads it (never raises SIGPIPE).
    bool WriteInput(std::string_view text);

    // True while the child has not ended; reaps it when it has.
    bool IsRunning();
    // Waits for the child to end and returns its status (see ExitStatus).
    std::optional<int> Wait();
    // Exit status once the child has been reaped: the exit code, or 128 + signal
    // number when a signal ended it. Empty while it runs or when never started.
    std::optional<int> ExitStatus() const { return m_status; }

    void Kill(int signal);
    void CloseInput();
    void CloseOutput();
    // Closes both pipes, gives a child that still runs up to graceMs to end by
    // itself, then kills (SIGKILL) and reaps it. No zombie is left behind.
    void Close(int graceMs = 0);

private:
    void Reaped(int rawStatus);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::optional<int> m_status;
};

} // namespace platform
