// Sharding of a batch and its default parallelism (see BatchPlan.h).
#include "batch/BatchPlan.h"

#include <algorithm>

namespace batch {

std::vector<size_t> TaskRows(size_t rowCount, size_t tasks, size_t task)
{
    std::vector<size_t> rows;
    if (tasks == 0)
        return rows;
    for (size_t row = task; row < rowCount; row += tasks)
        rows.push_back(row);
    return rows;
}

std::optional<size_t> TaskIndexFromEnvironment(const std::function<const char*(const char*)>& getenv,
                                               std::string& error)
{
    for (const char* name : {"SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX"}) {
        const char* value = getenv(name);
        if (!value || !*value)
            continue;
        const std::string text = value;
        if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) {
            error = std::string(name) + "=" + text + " is not a task number";
            return std::nullopt;
        }
        return static_cast<size_t>(std::stoul(text));
    }
    return std::nullopt;
}

int DefaultJobs(unsigned cores, bool anyCapture)
{
    const int n = static_cast<int>(std::max(1u, cores));
    return anyCapture ? std::max(1, n / 2) : n;
}

} // namespace batch
