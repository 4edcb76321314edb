#pragma once
// Converts each row in a child process of its own: one crashing conversion
// cannot take the batch down, and each has its own office and display. The
// children are bound to this process (they die with it, SIGKILL included); the
// command for a row comes from the front end.
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "batch/BatchRunner.h"

namespace batch {

struct ChildCommand {
    std::string program;
    std::vector<std::string> args;   // args[0] included
    std::vector<std::string> env;    // the whole environment
};

using ChildCommandMaker = std::function<ChildCommand(const RowWork& work, const std::string& stagingFolder)>;

class CChildRowConverter : public IRowConverter {
public:
    // cancelGraceMs: how long a child asked to stop (SIGTERM) may take before
    // it is killed.
    explicit CChildRowConverter(ChildCommandMaker maker, int cancelGraceMs = 30000);

    // The child's standard output and error go to "output.txt" in the staging
    // folder. Success is exit code 0 and a file in the staging folder named on a
    // line of its standard output (the video); a failure's reason is the last
    // line the child began with "korvane: ", else how it ended.
    ConversionOutcome Convert(const RowWork& work, const std::string& stagingFolder) override;
    // Sends SIGTERM to every child now running and to those started later.
    void Cancel() override;

private:
    ChildCommandMaker m_maker;
    const int m_graceMs;
    std::mutex m_lock;
    std::set<pid_t> m_children;
    bool m_cancelled = false;
};

// The reason of a failed child from its output and its wait status.
std::string ChildFailureReason(const std::string& output, int waitStatus);

} // namespace batch
