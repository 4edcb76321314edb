// Sharding of a batch and its default parallelism (see BatchPlan.h).
#include "batch/BatchPlan.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/FileUtils.h"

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

unsigned CoresFromLimits(unsigned affinity, const std::string& cpuMax, const char* slurmCpusPerTask)
{
    unsigned cores = affinity;
    auto limit = [&cores](unsigned n) {
        if (n > 0)
            cores = cores == 0 ? n : std::min(cores, n);
    };
    std::istringstream fields(cpuMax);
    std::string quota;
    long long period = 0;
    if (fields >> quota >> period && quota != "max" && period > 0) {
        const long long q = std::atoll(quota.c_str());
        if (q > 0)
            limit(static_cast<unsigned>((q + period - 1) / period));
    }
    if (slurmCpusPerTask && *slurmCpusPerTask)
        limit(static_cast<unsigned>(std::max(0, std::atoi(slurmCpusPerTask))));
    return std::max(1u, cores);
}

unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned affinity = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        affinity = static_cast<unsigned>(CPU_COUNT(&set));
    if (affinity == 0)
        affinity = std::thread::hardware_concurrency();
    return CoresFromLimits(affinity, ReadWholeFile("/sys/fs/cgroup/cpu.max"), std::getenv("SLURM_CPUS_PER_TASK"));
}

} // namespace batch
