#pragma once
// "korvane batch": converts the rows of a manifest, each row in a "korvane
// convert" of its own (this very program as a child process), N at a time, one
// task's share of the rows when the batch is spread over a job array; and
// "korvane batch --report" tells what is done, what failed and why, and what
// is missing.
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

struct BatchOptions {
    std::string manifest;
    std::optional<int> jobs;
    std::optional<int> tasks;
    std::optional<int> task;
    bool report = false;
};

CLI::App* AddBatchCommand(CLI::App& app, BatchOptions& options);

// 0 when every row of the run (or of the report) is done; 1 when rows failed
// or are missing; 2 for an unusable manifest or command line; 130 when stopped.
int RunBatchCommand(const BatchOptions& options);
