// Child-process runner for tools: line splitting, stop by PID.
#include "platform/ProcessLines.h"

#include <poll.h>
#include <signal.h>

#include <deque>

#include "platform/Process.h"

namespace platform {

namespace {

constexpr size_t kTailLines = 12;

// Empty lines are skipped, so the empty piece between the two characters of "\r\n" uses no tail
// slot; the oldest line goes once more than kTailLines are held.
void KeepTail(std::deque<std::string>& tail, std::string_view line)
{
    if (line.empty())
        return;
    tail.emplace_back(line);
    if (tail.size() > kTailLines)
        tail.pop_front();
}

} // namespace

// The child's input is closed at once, so a tool reading standard input gets end of file. Each
// round polls up to 100 ms, then reads, so a stop is noticed within about one poll interval.
ProcessResult RunProcessLines(const std::vector<std::string>& args, const std::function<void(std::string_view)>& onLine,
                   const std::atomic<bool>& stop, std::string& tail)
{
    tail.clear();
    if (stop.load())
        return ProcessResult::Stopped;
    CChildProcess child;
    if (child.Start(args) != 0) {
        tail = "cannot start " + args.front();
        return ProcessResult::Failed;
    }
    child.CloseInput();

    std::deque<std::string> lastLines;
    std::string pending;
    char buffer[4096];
    bool stopped = false;
    for (;;) {
        if (stop.load()) {
            stopped = true;
            child.Kill(SIGTERM);
            // After SIGTERM the child gets up to 2 s before SIGKILL and reaping.
            child.Close(2000);
            break;
        }
        pollfd pfd{child.OutputFd(), POLLIN, 0};
        ::poll(&pfd, 1, 100);
        size_t got = 0;
        const auto status = child.ReadOutput(buffer, sizeof buffer, got);
        if (status == CChildProcess::ReadStatus::Data) {
            pending.append(buffer, got);
            size_t start = 0;
            // Lines end at each '\n' or '\r'; bytes after the last break stay in pending, so a
            // line split across two reads is joined.
            for (size_t i = 0; i < pending.size(); ++i) {
                if (pending[i] != '\n' && pending[i] != '\r')
                    continue;
                const std::string_view line(pending.data() + start, i - start);
                KeepTail(lastLines, line);
                if (onLine && !line.empty())
                    onLine(line);
                start = i + 1;
            }
            pending.erase(0, start);
        } else if (status == CChildProcess::ReadStatus::Ended ||
                   status == CChildProcess::ReadStatus::Error) {
            break;
        }
    }
    // Text without a final line break is delivered only when the child ended by itself, not after
    // a stop.
    if (!stopped) {
        KeepTail(lastLines, pending);
        if (onLine && !pending.empty())
            onLine(pending);
    }
    const auto exitStatus = child.Wait();
    for (const std::string& line : lastLines)
        tail += line + "\n";
    if (stopped)
        return ProcessResult::Stopped;
    // Only exit status 0 counts as Done; a death by signal gives 128 plus its number and is
    // Failed.
    return exitStatus && *exitStatus == 0 ? ProcessResult::Done : ProcessResult::Failed;
}

} // namespace platform
