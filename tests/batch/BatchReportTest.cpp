// The batch report: done, failed with its reason, missing, from the records
// and decks as they are now; and the record's JSON form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "batch/BatchReport.h"
#include "batch/ContentHash.h"
#include "batch/RowLock.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace batch;

namespace {

TEST(RowRecordTest, JsonRoundTripAndSameWorkWhateverTheOptionOrder)
{
    RowRecord r;
    r.row = 3;
    r.input = "/decks/Vortr\xC3\xA4ge \"1\".odp";
    r.sha256 = std::string(64, 'a');
    r.format = "mp4";
    r.options = NormalizedOptions({{"transition", "2"}, {"music", "b.mp3"}, {"music", "a.mp3"}});
    r.result = kResultFailed;
    r.reason = "the conversion failed";
    r.video = "x.mp4";
    RowRecord back;
    ASSERT_TRUE(RecordFromJson(RecordToJson(r), back));
    EXPECT_EQ(back.input, r.input);
    EXPECT_EQ(back.options, r.options);
    EXPECT_EQ(back.reason, r.reason);
    EXPECT_EQ(back.row, 3u);
    // The order of repeated values counts (music plays in order), that of names does not.
    RowRecord other = r;
    other.options = NormalizedOptions({{"music", "b.mp3"}, {"music", "a.mp3"}, {"transition", "2"}});
    EXPECT_TRUE(SameWork(r, other));
    other.options = NormalizedOptions({{"music", "a.mp3"}, {"music", "b.mp3"}, {"transition", "2"}});
    EXPECT_FALSE(SameWork(r, other));
    EXPECT_FALSE(RecordFromJson("{\"input\": 1}", back));
    EXPECT_FALSE(RecordFromJson("not json", back));
}

TEST(BatchReportTest, EachRowDoneFailedOrMissingWithItsReason)
{
    test_support::TempDir dir;
    auto row = [&dir](size_t n, const std::string& name) {
        RowWork w;
        w.row = n;
        w.input = dir.Touch(name + ".odp", name).string();
        w.outputFolder = (dir.Path() / "out").string();
        w.format = "mp4";
        w.videoName = name + ".mp4";
        return w;
    };
    std::vector<RowWork> rows = {row(0, "done"), row(1, "failed"), row(2, "new"), row(3, "edited"),
                                 row(4, "bad"), row(5, "gone"), row(6, "deleted")};
    rows[4].error = "unknown format 'mp5'";
    fs::create_directories(rows[0].outputFolder);
    auto record = [](const RowWork& w, const char* result, const std::string& reason = {}) {
        std::string error;
        RowRecord r = RecordOfWork(w, Sha256OfFile(w.input, error));
        r.result = result;
        r.reason = reason;
        ASSERT_TRUE(WriteRecord(RecordPath(w), r, error)) << error;
        std::ofstream(VideoPath(w)) << "video";
    };
    record(rows[0], kResultDone);
    record(rows[1], kResultFailed, "the conversion failed (0x80004005)");
    record(rows[3], kResultDone);
    dir.Touch("edited.odp", "edited since");
    record(rows[5], kResultDone);
    fs::remove(VideoPath(rows[5]));
    record(rows[6], kResultDone);
    fs::remove(rows[6].input);

    // A row another batch holds is being converted, whatever its old record says.
    rows.push_back(row(7, "running"));
    record(rows.back(), kResultFailed, "failed the time before");
    fs::create_directories(BatchFolder(rows.back()));
    CRowLock held;
    std::string error;
    ASSERT_EQ(held.TryLock(LockPath(rows.back()), error), CRowLock::Result::Locked);

    const std::vector<ReportLine> lines = BuildReport(rows);
    const std::vector<RowStatus> expected = {RowStatus::Done, RowStatus::Failed, RowStatus::Missing,
                                             RowStatus::Missing, RowStatus::Failed, RowStatus::Missing,
                                             RowStatus::Failed, RowStatus::Missing};
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].status, expected[i]) << "row " << i;
    EXPECT_EQ(lines[1].reason, "the conversion failed (0x80004005)");
    EXPECT_NE(lines[3].reason.find("changed"), std::string::npos);
    EXPECT_EQ(lines[4].reason, "unknown format 'mp5'");
    EXPECT_NE(lines[5].reason.find("gone"), std::string::npos);
    EXPECT_NE(lines[6].reason.find("cannot be read"), std::string::npos);
    EXPECT_EQ(lines[7].reason, "being converted now");

    const ReportSummary summary = Summarize(lines);
    EXPECT_EQ(summary.done, 1u);
    EXPECT_EQ(summary.failed, 3u);
    EXPECT_EQ(summary.missing, 4u);
    EXPECT_FALSE(summary.Complete());
    const std::string text = FormatReport(lines);
    EXPECT_NE(text.find("row 1\tfailed\t" + rows[1].input + ": the conversion failed (0x80004005)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("8 rows: 1 done, 3 failed, 4 missing\n"), std::string::npos) << text;
}

} // namespace
