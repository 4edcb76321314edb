// "korvane batch" (see BatchCommand.h).
#include "cli/BatchCommand.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <CLI/CLI.hpp>

#include "batch/BatchPlan.h"
#include "batch/BatchProgress.h"
#include "batch/BatchReport.h"
#include "batch/BatchRunner.h"
#include "batch/ChildRowConverter.h"
#include "batch/Manifest.h"
#include "cli/BatchRows.h"
#include "diagnostics/Log.h"
#include "formats/VideoFormat.h"
#include "platform/VORegistry.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::atomic<int> g_stop{0};

void OnStop(int signal)
{
    g_stop.store(signal);
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "korvane: %s\n", message.c_str());
    return 2;
}

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string ThisProgram()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("/proc/self/exe") : self.string();
}

// The child's environment: ours, with the conversion's log in the staging
// folder (each conversion has its own; one that fails keeps it).
std::vector<std::string> ChildEnvironment(const std::string& stagingFolder)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0)
            env.emplace_back(*e);
    }
    env.push_back("XDG_DATA_HOME=" + stagingFolder + "/data");
    return env;
}

} // namespace

CLI::App* AddBatchCommand(CLI::App& app, BatchOptions& o)
{
    auto* cmd = app.add_subcommand(
        "batch", "Convert the decks a manifest lists (CSV with a header row, or JSON Lines): columns input, "
                 "output, format, and convert's long options (transition, no-animations, music, ...)");
    cmd->add_option("MANIFEST", o.manifest, "The manifest (.csv, or .jsonl)")->required();
    cmd->add_option("--jobs", o.jobs,
                    "Conversions at a time on this machine (default: one per core for still pictures, one per "
                    "two cores when a slide show is captured)")
        ->check(CLI::Range(1, 256));
    cmd->add_option("--tasks", o.tasks, "The rows are shared among N tasks (a job array): task I converts rows "
                                        "I, I+N, I+2N, ... counted from 0")
        ->check(CLI::Range(1, 1000000));
    cmd->add_option("--task", o.task, "This task's number, from 0 (default: SLURM_ARRAY_TASK_ID, else "
                                      "JOB_COMPLETION_INDEX)")
        ->check(CLI::Range(0, 999999));
    cmd->add_flag("--report", o.report,
                  "Convert nothing: print per row done, failed (with the reason) or missing, and a summary; exit "
                  "code 1 while rows fail or are missing");
    return cmd;
}

int RunBatchCommand(const BatchOptions& o)
{
    batch::Manifest manifest;
    std::string error;
    if (!batch::ReadManifest(o.manifest, manifest, error))
        return Fail(error);

    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    {
        CVORegistry key = CVORegistry::App("Video Settings");
        catalogue.LoadSettings(key);
    }
    const std::vector<batch::RowWork> all = CheckBatchRows(manifest, [&catalogue](int id) {
        const CBaseVideoFormat* format = catalogue.FindFormat(id);
        return format ? format->Extension : std::string();
    });

    // This task's rows.
    std::vector<batch::RowWork> rows;
    std::string taskText;
    if (o.tasks) {
        std::optional<size_t> task;
        if (o.task) {
            task = static_cast<size_t>(*o.task);
        } else {
            task = batch::TaskIndexFromEnvironment([](const char* name) { return std::getenv(name); }, error);
            if (!error.empty())
                return Fail(error);
            if (!task)
                return Fail("--tasks needs --task, or SLURM_ARRAY_TASK_ID or JOB_COMPLETION_INDEX set");
        }
        if (*task >= static_cast<size_t>(*o.tasks))
            return Fail("task " + std::to_string(*task) + " is not one of the " + std::to_string(*o.tasks) +
                        " tasks (0 to " + std::to_string(*o.tasks - 1) + ")");
        for (size_t row : batch::TaskRows(all.size(), static_cast<size_t>(*o.tasks), *task))
            rows.push_back(all[row]);
        taskText = std::to_string(*task) + "/" + std::to_string(*o.tasks);
    } else if (o.task) {
        return Fail("--task needs --tasks");
    } else {
        rows = all;
    }

    if (o.report) {
        const std::vector<batch::ReportLine> lines = batch::BuildReport(rows);
        const std::string text = batch::FormatReport(lines);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return batch::Summarize(lines).Complete() ? 0 : 1;
    }

    bool anyCapture = false;
    for (const batch::RowWork& work : rows)
        anyCapture = anyCapture || (work.error.empty() && work.capture);
    int jobs = o.jobs ? *o.jobs : batch::DefaultJobs(batch::UsableCores(), anyCapture);
    jobs = std::max(1, std::min(jobs, static_cast<int>(rows.size())));

    const std::string program = ThisProgram();
    batch::CChildRowConverter converter([&program](const batch::RowWork& work, const std::string& staging) {
        batch::ChildCommand command;
        command.program = program;
        command.args = ConvertArguments(work, staging);
        command.args.insert(command.args.begin(), "korvane");
        command.env = ChildEnvironment(staging);
        return command;
    });

    batch::BatchSettings settings;
    settings.jobs = jobs;
    settings.version = KORVANE_VERSION;
    settings.host = HostName();
    settings.task = taskText;
    settings.stopRequested = [] { return g_stop.load() != 0; };

    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point origin = Clock::now();
    batch::CBatchProgress progress(stderr, ::isatty(STDERR_FILENO) != 0, rows.size(), [origin] {
        return std::chrono::duration<double>(Clock::now() - origin).count();
    });
    std::fprintf(stderr, "%zu of %zu rows%s, %d at a time\n", rows.size(), all.size(),
                 taskText.empty() ? "" : (" (task " + taskText + ")").c_str(), jobs);
    LogTrace("Batch %s: %zu rows, task '%s', %d jobs", manifest.path, rows.size(), taskText, jobs);

    std::vector<batch::RowOutcome> outcomes;
    std::atomic<bool> finished{false};
    std::thread runner([&] {
        outcomes = batch::RunBatch(rows, converter, settings, &progress);
        finished.store(true);
    });
    bool cancelSent = false;
    while (!finished.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (g_stop.load() != 0 && !cancelSent) {
            cancelSent = true;
            progress.Clear();
            std::fprintf(stderr, "korvane: stopping: the conversions in progress are cancelled\n");
            converter.Cancel();
        }
        progress.Tick();
    }
    runner.join();
    progress.Clear();

    size_t converted = 0, skipped = 0, failed = 0, stopped = 0;
    for (const batch::RowOutcome& outcome : outcomes) {
        switch (outcome.state) {
        case batch::RowState::Converted: ++converted; break;
        case batch::RowState::Skipped: ++skipped; break;
        case batch::RowState::Failed: ++failed; break;
        case batch::RowState::Cancelled: ++stopped; break;
        }
    }
    std::fprintf(stderr, "%zu converted, %zu skipped (done before), %zu failed, %zu not converted (stopped)\n",
                 converted, skipped, failed, stopped);
    LogTrace("Batch ended: %zu converted, %zu skipped, %zu failed, %zu stopped", converted, skipped, failed,
             stopped);
    if (g_stop.load() != 0)
        return 128 + g_stop.load();
    return failed ? 1 : 0;
}
