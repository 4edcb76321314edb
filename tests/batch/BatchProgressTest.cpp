// Progress lines of a batch and its estimate of the time left.
#include <gtest/gtest.h>

#include <cstdio>

#include "batch/BatchProgress.h"

using namespace batch;

TEST(BatchProgressTest, EstimateFromThePaceOfConvertedRows)
{
    EXPECT_LT(CBatchProgress::EstimateSecondsLeft(10, 0, 5), 0);   // nothing to go by yet
    EXPECT_DOUBLE_EQ(CBatchProgress::EstimateSecondsLeft(60, 2, 4), 120);
    EXPECT_DOUBLE_EQ(CBatchProgress::EstimateSecondsLeft(60, 2, 0), 0);
    EXPECT_EQ(CBatchProgress::FormatDuration(0), "00:00");
    EXPECT_EQ(CBatchProgress::FormatDuration(125.4), "02:05");
    EXPECT_EQ(CBatchProgress::FormatDuration(3723), "1:02:03");
}

TEST(BatchProgressTest, OneLinePerFinishedDeckAndABarOnATerminal)
{
    for (bool terminal : {false, true}) {
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* out = open_memstream(&buffer, &size);
        double now = 0;
        {
            CBatchProgress progress(out, terminal, 3, [&now] { return now; });
            RowWork a;
            a.row = 0;
            a.input = "/d/a.odp";
            RowWork b = a;
            b.row = 2;
            b.input = "/d/b.odp";
            progress.OnRowStarted(a);
            now = 30;
            RowOutcome done{0, RowState::Converted, "", "/v/a.mp4", 30};
            progress.OnRowFinished(a, done);
            RowOutcome failed{2, RowState::Failed, "the deck cannot be read (No such file or directory)", "", 0};
            progress.OnRowFinished(b, failed);
            progress.Clear();
        }
        std::fclose(out);
        const std::string text(buffer, size);
        std::free(buffer);
        EXPECT_NE(text.find("[1/3] row 0 done (00:30)\t/d/a.odp -> /v/a.mp4\n"), std::string::npos) << text;
        EXPECT_NE(text.find("[2/3] row 2 failed\t/d/b.odp: the deck cannot be read"), std::string::npos) << text;
        // 30 s for the one row converted; the row refused before it started
        // took no time: 30 s a row, one row left.
        EXPECT_EQ(text.find("about 00:30 left") != std::string::npos, terminal) << text;
    }
}
