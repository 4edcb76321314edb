// The batch runner with a scripted converter: how many rows run at once, what
// is skipped on a second run, what a failing row records, rows another task
// holds, and a stop in the middle.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "batch/BatchRunner.h"
#include "batch/ContentHash.h"
#include "batch/RowLock.h"
#include "platform/FileUtils.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace batch;

namespace {

// Writes "video of <input>" into the staging folder after a pause; a script
// per deck name can make it fail or look around first.
class CScriptedConverter : public IRowConverter {
public:
    std::function<ConversionOutcome(const RowWork&, const std::string&)> script;
    std::chrono::milliseconds pause{30};

    ConversionOutcome Convert(const RowWork& work, const std::string& staging) override
    {
        const int now = ++m_running;
        {
            std::lock_guard lock(m_lock);
            maxRunning = std::max(maxRunning, now);
            calls[work.input]++;
        }
        std::this_thread::sleep_for(pause);
        ConversionOutcome outcome;
        if (script) {
            outcome = script(work, staging);
        } else {
            outcome.video = staging + "/made.mp4";
            std::ofstream(outcome.video) << "video of " << work.input;
            outcome.ok = true;
        }
        --m_running;
        return outcome;
    }
    void Cancel() override { cancelled = true; }

    std::mutex m_lock;
    std::map<std::string, int> calls;
    int maxRunning = 0;
    std::atomic<bool> cancelled{false};

private:
    std::atomic<int> m_running{0};
};

class BatchRunnerTest : public ::testing::Test {
protected:
    RowWork Row(size_t row, const std::string& name, RowOptions options = {})
    {
        RowWork w;
        w.row = row;
        w.input = dir.Touch("decks/" + name + ".odp", "deck " + name).string();
        w.outputFolder = (dir.Path() / "out").string();
        w.format = "mp4";
        w.options = options;
        w.videoName = name + ".mp4";
        return w;
    }
    std::vector<RowOutcome> Run(const std::vector<RowWork>& rows, int jobs = 2)
    {
        settings.jobs = jobs;
        settings.version = "9.9";
        settings.lockRetryMs = 20;
        return RunBatch(rows, converter, settings, nullptr);
    }
    test_support::TempDir dir;
    CScriptedConverter converter;
    BatchSettings settings;
};

TEST_F(BatchRunnerTest, ConvertsJobsAtATimeRecordsEachAndSkipsThemWhenRunAgain)
{
    std::vector<RowWork> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back(Row(static_cast<size_t>(i), "deck" + std::to_string(i), {{"transition", "2"}}));
    std::vector<RowOutcome> first = Run(rows, 2);
    EXPECT_EQ(converter.maxRunning, 2);
    for (const RowWork& w : rows) {
        EXPECT_EQ(ReadWholeFile(VideoPath(w)), "video of " + w.input);
        RowRecord record;
        ASSERT_TRUE(ReadRecord(RecordPath(w), record));
        EXPECT_EQ(record.result, kResultDone);
        EXPECT_EQ(record.video, w.videoName);
        EXPECT_EQ(record.version, "9.9");
        EXPECT_EQ(record.sha256.size(), 64u);
        EXPECT_EQ(first[w.row].state, RowState::Converted);
        EXPECT_FALSE(fs::exists(StagingPath(w)));
    }

    // Run again: nothing is converted twice. Then a changed deck, a changed
    // option and a removed video are converted again, and only they.
    converter.calls.clear();
    for (const RowOutcome& o : Run(rows))
        EXPECT_EQ(o.state, RowState::Skipped);
    EXPECT_TRUE(converter.calls.empty());

    dir.Touch("decks/deck1.odp", "deck 1, edited");
    rows[2].options = {{"transition", "3"}};
    fs::remove(VideoPath(rows[3]));
    const std::vector<RowOutcome> third = Run(rows);
    const std::vector<RowState> expected = {RowState::Skipped, RowState::Converted, RowState::Converted,
                                            RowState::Converted, RowState::Skipped};
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(third[i].state, expected[i]) << "row " << i;
    EXPECT_EQ(converter.calls.size(), 3u);
}

TEST_F(BatchRunnerTest, AFailingRowIsRecordedWithItsReasonAndTheOthersGoOn)
{
    std::vector<RowWork> rows = {Row(0, "good"), Row(1, "bad"), Row(2, "unchecked"), Row(3, "gone")};
    rows[2].error = "unknown option 'speed'";
    fs::remove(rows[3].input);
    const std::string previous = VideoPath(rows[1]);
    fs::create_directories(rows[1].outputFolder);
    std::ofstream(previous) << "an earlier, whole video";
    converter.script = [](const RowWork& work, const std::string& staging) {
        ConversionOutcome outcome;
        if (work.videoName == "bad.mp4") {
            std::ofstream(staging + "/bad.mp4") << "half a vid";
            outcome.reason = "the conversion failed (0x80004005)";
            outcome.outputText = "korvane: the conversion failed (0x80004005)\n";
            return outcome;
        }
        outcome.video = staging + "/x.mp4";
        std::ofstream(outcome.video) << "video";
        outcome.ok = true;
        return outcome;
    };
    const std::vector<RowOutcome> outcomes = Run(rows);
    EXPECT_EQ(outcomes[0].state, RowState::Converted);
    EXPECT_EQ(outcomes[1].state, RowState::Failed);
    EXPECT_EQ(outcomes[2].state, RowState::Failed);
    EXPECT_EQ(outcomes[3].state, RowState::Failed);
    EXPECT_EQ(converter.calls.size(), 1u + 1u);   // neither the unchecked row nor the missing deck

    RowRecord record;
    ASSERT_TRUE(ReadRecord(RecordPath(rows[1]), record));
    EXPECT_EQ(record.result, kResultFailed);
    EXPECT_EQ(record.reason, "the conversion failed (0x80004005)");
    // The half video stayed in staging and went with it.
    EXPECT_EQ(ReadWholeFile(previous), "an earlier, whole video");
    EXPECT_FALSE(fs::exists(StagingPath(rows[1])));
    EXPECT_NE(ReadWholeFile(FailureLogPath(rows[1])).find("0x80004005"), std::string::npos);

    ASSERT_TRUE(ReadRecord(RecordPath(rows[2]), record));
    EXPECT_EQ(record.reason, "unknown option 'speed'");
    ASSERT_TRUE(ReadRecord(RecordPath(rows[3]), record));
    EXPECT_NE(record.reason.find("cannot be read"), std::string::npos);
    // A row without a video name (it would write another row's video) writes no record.
    RowWork twin = rows[0];
    twin.row = 4;
    twin.videoName.clear();
    twin.error = "writes the same video as row 0";
    EXPECT_EQ(Run({twin})[0].reason, twin.error);
    ASSERT_TRUE(ReadRecord(RecordPath(rows[0]), record));
    EXPECT_EQ(record.result, kResultDone);
}

TEST_F(BatchRunnerTest, ARowAnotherTaskHoldsIsWaitedForAfterTheOthersAndSkippedWhenThatTaskDidIt)
{
    std::vector<RowWork> rows = {Row(0, "held"), Row(1, "free")};
    fs::create_directories(BatchFolder(rows[0]));
    auto other = std::make_unique<CRowLock>();
    std::string error;
    ASSERT_EQ(other->TryLock(LockPath(rows[0]), error), CRowLock::Result::Locked);
    // The other task finishes the row once this one has done its free row.
    std::thread otherTask([&] {
        while (!fs::exists(RecordPath(rows[1])))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream(VideoPath(rows[0])) << "the other task's video";
        RowRecord record = RecordOfWork(rows[0], Sha256OfFile(rows[0].input, error));
        record.result = kResultDone;
        ASSERT_TRUE(WriteRecord(RecordPath(rows[0]), record, error));
        other.reset();
    });
    const std::vector<RowOutcome> outcomes = Run(rows, 1);
    otherTask.join();
    EXPECT_EQ(outcomes[0].state, RowState::Skipped);
    EXPECT_EQ(outcomes[1].state, RowState::Converted);
    EXPECT_EQ(converter.calls.count(rows[0].input), 0u);
    EXPECT_EQ(ReadWholeFile(VideoPath(rows[0])), "the other task's video");
}

TEST_F(BatchRunnerTest, AStopLeavesTheRowsInProgressUnrecordedAndStartsNoOther)
{
    std::vector<RowWork> rows = {Row(0, "a"), Row(1, "b"), Row(2, "c")};
    std::atomic<bool> stop{false};
    settings.stopRequested = [&stop] { return stop.load(); };
    converter.script = [&stop](const RowWork&, const std::string& staging) {
        std::ofstream(staging + "/half.mp4") << "half";
        stop = true;   // as if SIGTERM came now; the converter would cancel its child
        ConversionOutcome outcome;
        outcome.reason = "cancelled";
        return outcome;
    };
    const std::vector<RowOutcome> outcomes = Run(rows, 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(outcomes[i].state, RowState::Cancelled) << i;
        EXPECT_FALSE(fs::exists(RecordPath(rows[i])));
        EXPECT_FALSE(fs::exists(VideoPath(rows[i])));
        EXPECT_FALSE(fs::exists(StagingPath(rows[i])));
    }
    EXPECT_EQ(converter.calls.size(), 1u);
}

} // namespace

TEST_F(BatchRunnerTest, FilesMadeBesideTheVideoReachTheOutputFolderWithIt)
{
    // A conversion with subtitles and chapters, or a Flash page, makes more than
    // the video: none of it may stay behind in the staging folder.
    converter.script = [](const RowWork& w, const std::string& staging) {
        ConversionOutcome outcome;
        outcome.video = staging + "/" + w.videoName;
        std::ofstream(outcome.video) << "video";
        std::ofstream(staging + "/talk.vtt") << "WEBVTT";
        std::ofstream(staging + "/talk.chapters.txt") << "0:00 Title";
        outcome.ok = true;
        return outcome;
    };
    const RowWork row = Row(0, "talk");
    ASSERT_EQ(Run({row})[0].state, RowState::Converted);
    EXPECT_EQ(ReadWholeFile(VideoPath(row)), "video");
    EXPECT_EQ(ReadWholeFile(row.outputFolder + "/talk.vtt"), "WEBVTT");
    EXPECT_EQ(ReadWholeFile(row.outputFolder + "/talk.chapters.txt"), "0:00 Title");
    EXPECT_FALSE(fs::exists(StagingPath(row)));
}
