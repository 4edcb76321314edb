#pragma once
// Which rows a task of a sharded batch converts, which task this is, and how
// many conversions run at once on this machine by default.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace batch {

// The rows of task `task` of `tasks`: task, task + tasks, task + 2 tasks, ...
// (counted from 0), below rowCount.
std::vector<size_t> TaskRows(size_t rowCount, size_t tasks, size_t task);

// The task index a workload manager gives: SLURM_ARRAY_TASK_ID (a Slurm job
// array), else JOB_COMPLETION_INDEX (a Kubernetes Indexed Job). Empty when
// neither is set; an error when one is set but is no number.
std::optional<size_t> TaskIndexFromEnvironment(const std::function<const char*(const char*)>& getenv,
                                               std::string& error);

// Conversions at once when the user does not say: still pictures are bound by
// the processor (the office's export and the encoder), so one per core; a
// slide-show capture runs in real time and drops pictures when it has to wait
// for the processor, so one per two cores, leaving every show a core of
// headroom for the office and the display server beside its encoder.
int DefaultJobs(unsigned cores, bool anyCapture);

// The processors this process may use: the fewest of those it may run on (its
// affinity, which Slurm's task binding sets), of a cgroup's processor quota
// ("cpu.max" of cgroup v2: "QUOTA PERIOD" or "max PERIOD", which a Kubernetes
// CPU limit sets) rounded up, and of Slurm's SLURM_CPUS_PER_TASK. A limit
// that is not given (0, empty) does not count; at least 1.
unsigned CoresFromLimits(unsigned affinity, const std::string& cpuMax, const char* slurmCpusPerTask);
// The same for this process, from the system.
unsigned UsableCores();

} // namespace batch
