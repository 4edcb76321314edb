// The batch as a Slurm job array on a private single-node Slurm
// (scripts/slurm-private.sh): every row converted once, valid, with its
// record, although one running task is requeued in the middle.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "BatchItSupport.h"

namespace {

using namespace batch_it;
using test_support::Quote;
using test_support::RunCommand;

const std::string kSource = KORVANE_SOURCE_DIR;

// The private Slurm, stopped (its daemons by their process ids) however the
// test ends.
class CPrivateSlurm {
public:
    explicit CPrivateSlurm(const fs::path& dir) : m_dir(dir)
    {
        const std::string out =
            RunCommand(Quote(kSource + "/scripts/slurm-private.sh") + " start " + Quote(dir.string()) + " 2>&1");
        m_started = out.find("export SLURM_CONF=") != std::string::npos;
        m_output = out;
        setenv("SLURM_CONF", (dir / "slurm.conf").c_str(), 1);
    }
    ~CPrivateSlurm()
    {
        RunCommand(Quote(kSource + "/scripts/slurm-private.sh") + " stop " + Quote(m_dir.string()) + " 2>&1");
        unsetenv("SLURM_CONF");
    }
    bool Started() const { return m_started; }
    const std::string& Output() const { return m_output; }

private:
    fs::path m_dir;
    bool m_started = false;
    std::string m_output;
};

// "JOBID_TASK STATE" of the job's array tasks still known to the queue.
std::vector<std::pair<std::string, std::string>> Queue(const std::string& job)
{
    std::vector<std::pair<std::string, std::string>> tasks;
    std::istringstream lines(RunCommand("timeout 10 squeue --noheader --array -j " + job + " -o '%i %T' 2>/dev/null"));
    for (std::string id, state; lines >> id >> state;)
        tasks.emplace_back(id, state);
    return tasks;
}

TEST(BatchSlurmTest, AJobArrayConvertsEveryRowOnceThoughATaskIsRequeued)
{
    char templ[] = "/tmp/korvane-slurm-it-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path root = templ;
    // munged wants every folder above its socket searchable by everyone.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    struct Cleanup {
        fs::path root;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    } cleanup{root};
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (std::string(KORVANE_BINARY_DIR) + "/office-test-cache").c_str(), 1);

    // Four decks of still pictures, one per array task. Slides of three
    // seconds, so that a task is surely seen running.
    const int rows = 4;
    std::string manifest = "input,output,format,no-animations,width,height\n";
    for (int i = 0; i < rows; ++i) {
        MakeDeck(root / "decks" / ("deck" + std::to_string(i) + ".fodp"), "Deck " + std::to_string(i), 3);
        manifest += "deck" + std::to_string(i) + ".fodp,../videos,mp4,1,320,240\n";
    }
    std::ofstream(root / "decks" / "manifest.csv") << manifest;

    CPrivateSlurm slurm(root / "slurm");
    ASSERT_TRUE(slurm.Started()) << slurm.Output();

    setenv("KORVANE", kProgram.c_str(), 1);
    fs::create_directories(root / "logs");
    const std::string submitted = RunCommand(
        "cd " + Quote((root / "logs").string()) + " && timeout 20 sbatch --parsable --cpus-per-task=1 --array=0-" +
        std::to_string(rows - 1) + " " + Quote(kSource + "/contrib/slurm/korvane-batch.sbatch") + " " +
        Quote((root / "decks" / "manifest.csv").string()) + " 2>&1");
    const std::string job = submitted.substr(0, submitted.find_first_of(";\n"));
    ASSERT_FALSE(job.empty());
    ASSERT_EQ(job.find_first_not_of("0123456789"), std::string::npos) << submitted;

    // Requeue the first task seen running, once.
    std::string requeued;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (;;) {
        const auto queue = Queue(job);
        if (queue.empty())
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the array did not finish";
        if (requeued.empty()) {
            for (const auto& [id, state] : queue) {
                if (state != "RUNNING")
                    continue;
                // Only once korvane converts (the task's output says so).
                const std::string task = id.substr(id.find('_') + 1);
                const std::string log =
                    ReadText(root / "logs" / ("korvane-batch-" + job + "_" + task + ".out"));
                if (log.find("at a time") == std::string::npos)
                    continue;
                RunCommand("timeout 10 scontrol requeue " + id + " 2>&1");
                requeued = task;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_FALSE(requeued.empty()) << "no task was seen running";

    // The requeued task ran twice; its output says so.
    const std::string requeuedLog = ReadText(root / "logs" / ("korvane-batch-" + job + "_" + requeued + ".out"));
    EXPECT_EQ(Count(requeuedLog, "korvane-batch: job"), 2u) << requeuedLog;
    std::string logs;
    for (int i = 0; i < rows; ++i)
        logs += ReadText(root / "logs" / ("korvane-batch-" + job + "_" + std::to_string(i) + ".out"));
    // Each row was made exactly once: converted by one run, never twice.
    EXPECT_EQ(Count(logs, " done ("), static_cast<size_t>(rows)) << logs;
    for (int i = 0; i < rows; ++i) {
        const fs::path video = root / "videos" / ("deck" + std::to_string(i) + ".mp4");
        SCOPED_TRACE(video);
        ExpectValidVideo(video, 6.0);
        const std::string record = ReadText(video.string() + ".korvane.json");
        EXPECT_NE(record.find("\"result\": \"done\""), std::string::npos) << record;
        EXPECT_NE(record.find("\"task\": \"" + std::to_string(i) + "/" + std::to_string(rows) + "\""),
                  std::string::npos)
            << record;
    }
    const RunResult report = Korvane({"batch", "--report", (root / "decks" / "manifest.csv").string()}, root / "report");
    EXPECT_EQ(report.status, 0) << report.out;
    EXPECT_FALSE(fs::exists(root / "videos" / ".korvane-batch" / ("deck" + requeued + ".mp4.partial")));
}

} // namespace
