// Sharding a batch among tasks, the task number from the workload manager, and
// the default number of conversions at once.
#include <gtest/gtest.h>

#include <map>

#include "batch/BatchPlan.h"

using namespace batch;

TEST(BatchPlanTest, EveryRowBelongsToExactlyOneTask)
{
    struct Case {
        size_t rows, tasks, task;
        std::vector<size_t> expected;
    };
    const std::vector<Case> cases = {
        {10, 3, 0, {0, 3, 6, 9}}, {10, 3, 2, {2, 5, 8}}, {2, 4, 3, {}}, {5, 1, 0, {0, 1, 2, 3, 4}}, {0, 2, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TaskRows(c.rows, c.tasks, c.task), c.expected) << c.rows << " " << c.tasks << " " << c.task;
    for (size_t tasks = 1; tasks <= 7; ++tasks) {
        std::vector<int> seen(23, 0);
        for (size_t task = 0; task < tasks; ++task)
            for (size_t row : TaskRows(23, tasks, task))
                ++seen[row];
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 23) << tasks;
    }
}

TEST(BatchPlanTest, TaskNumberFromSlurmElseKubernetes)
{
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<size_t> task;
        bool error;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, false},
        {{{"SLURM_ARRAY_TASK_ID", "4"}}, 4, false},
        {{{"JOB_COMPLETION_INDEX", "7"}}, 7, false},
        {{{"SLURM_ARRAY_TASK_ID", "2"}, {"JOB_COMPLETION_INDEX", "7"}}, 2, false},
        {{{"SLURM_ARRAY_TASK_ID", ""}, {"JOB_COMPLETION_INDEX", "1"}}, 1, false},
        {{{"SLURM_ARRAY_TASK_ID", "-1"}}, std::nullopt, true},
        {{{"JOB_COMPLETION_INDEX", "3x"}}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto task = TaskIndexFromEnvironment(
            [&c](const char* name) {
                const auto it = c.env.find(name);
                return it == c.env.end() ? nullptr : it->second.c_str();
            },
            error);
        EXPECT_EQ(task, c.task);
        EXPECT_EQ(!error.empty(), c.error) << error;
    }
}

TEST(BatchPlanTest, CoresAreTheFewestTheAffinityTheCgroupQuotaAndSlurmAllow)
{
    struct Case {
        unsigned affinity;
        std::string cpuMax;
        const char* slurm;
        unsigned expected;
    };
    const std::vector<Case> cases = {
        {64, "", nullptr, 64},           {64, "max 100000\n", nullptr, 64},
        {64, "200000 100000\n", nullptr, 2}, {64, "150000 100000", nullptr, 2},   // 1.5 processors: 2
        {64, "50000 100000", nullptr, 1}, {64, "", "4", 4},
        {2, "", "4", 2},                  {64, "400000 100000", "2", 2},
        {0, "", nullptr, 1},              {8, "garbage", "", 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoresFromLimits(c.affinity, c.cpuMax, c.slurm), c.expected) << c.affinity << " " << c.cpuMax;
}

TEST(BatchPlanTest, DefaultJobsLeaveSlideShowsAProcessorOfHeadroom)
{
    EXPECT_EQ(DefaultJobs(2, false), 2);
    EXPECT_EQ(DefaultJobs(2, true), 1);
    EXPECT_EQ(DefaultJobs(1, true), 1);
    EXPECT_EQ(DefaultJobs(0, false), 1);   // the core count is not known
    EXPECT_EQ(DefaultJobs(16, true), 8);
}
