// Row conversions in bound child processes (see ChildRowConverter.h).
#include "batch/ChildRowConverter.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/BoundChild.h"
#include "platform/FileUtils.h"

namespace batch {

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // A progress bar redrawn with carriage returns: what was drawn last.
        const size_t cr = line.find_last_of('\r', line.size() >= 1 ? line.size() - 1 : 0);
        if (cr != std::string::npos && cr + 1 < line.size())
            line = line.substr(cr + 1);
        else if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace

std::string ChildFailureReason(const std::string& output, int waitStatus)
{
    const std::string prefix = "korvane: ";
    const std::vector<std::string> lines = Lines(output);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const size_t at = it->find(prefix);
        if (at != std::string::npos && it->size() > at + prefix.size())
            return it->substr(at + prefix.size());
    }
    if (WIFSIGNALED(waitStatus))
        return std::string("the conversion was killed (") + strsignal(WTERMSIG(waitStatus)) + ")";
    if (WIFEXITED(waitStatus))
        return "the conversion ended with exit code " + std::to_string(WEXITSTATUS(waitStatus));
    return "the conversion failed";
}

CChildRowConverter::CChildRowConverter(ChildCommandMaker maker, int cancelGraceMs)
    : m_maker(std::move(maker)), m_graceMs(cancelGraceMs)
{
}

void CChildRowConverter::Cancel()
{
    std::lock_guard lock(m_lock);
    m_cancelled = true;
    for (pid_t pid : m_children)
        ::kill(pid, SIGTERM);
}

ConversionOutcome CChildRowConverter::Convert(const RowWork& work, const std::string& stagingFolder)
{
    ConversionOutcome outcome;
    const ChildCommand command = m_maker(work, stagingFolder);
    platform::BoundChildSpec spec;
    spec.program = command.program;
    spec.args = command.args;
    spec.env = command.env;
    spec.outputPath = stagingFolder + "/output.txt";
    std::string error;
    pid_t pid;
    {
        std::lock_guard lock(m_lock);
        if (m_cancelled) {
            outcome.reason = "stopped";
            return outcome;
        }
        pid = platform::SpawnBoundChild(spec, error);
        if (pid <= 0) {
            outcome.reason = "the conversion cannot be started (" + error + ")";
            return outcome;
        }
        m_children.insert(pid);
    }

    using Clock = std::chrono::steady_clock;
    int status = 0;
    bool killed = false;
    Clock::time_point cancelSeen{};
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid || (got < 0 && errno != EINTR))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(m_lock);
        if (m_cancelled && !killed) {
            if (cancelSeen == Clock::time_point{})
                cancelSeen = Clock::now();
            else if (Clock::now() - cancelSeen > std::chrono::milliseconds(m_graceMs)) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
        }
    }
    {
        std::lock_guard lock(m_lock);
        m_children.erase(pid);
    }

    outcome.outputText = ReadWholeFile(spec.outputPath);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        const std::string folder = stagingFolder + "/";
        for (const std::string& line : Lines(outcome.outputText)) {
            if (line.rfind(folder, 0) == 0 && line.find('/', folder.size()) == std::string::npos &&
                ::access(line.c_str(), F_OK) == 0)
                outcome.video = line;
        }
        outcome.ok = !outcome.video.empty();
        if (!outcome.ok)
            outcome.reason = "the conversion named no video it made";
        return outcome;
    }
    outcome.reason = ChildFailureReason(outcome.outputText, status);
    return outcome;
}

} // namespace batch
