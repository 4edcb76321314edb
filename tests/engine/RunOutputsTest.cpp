// What a run leaves in the output folder: the hidden name a file is made
// under, its final name once complete, and what a cancel deletes (only the
// run's own files, of every kind a presentation's output has).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "VelmoraLib/include/PPTInfo.h"
#include "engine/RunOutputs.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Contents(const fs::path& file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RunOutputs, AFileTakesItsFinalNameOnlyWhenComplete)
{
    TempDir dir;
    const std::string pid = std::to_string(::getpid());
    // Hidden, beside the final file, with the extension that tells ffmpeg the container.
    EXPECT_EQ(PartialOutputName(dir.Str() + "talk.avi"), dir.Str() + ".talk.partial-" + pid + ".avi");
    EXPECT_EQ(PartialOutputName(dir.Str() + "a.b.mpg"), dir.Str() + ".a.b.partial-" + pid + ".mpg");

    // Overwriting: the earlier file is replaced in one step.
    dir.Touch("talk.avi", "earlier");
    std::string final = dir.Str() + "talk.avi";
    const fs::path partial = dir.Touch(".talk.partial.avi", "new");
    ASSERT_EQ(PlaceFinishedFile(partial.string(), final, true), S_OK);
    EXPECT_EQ(final, dir.Str() + "talk.avi");
    EXPECT_EQ(Contents(final), "new");

    // Not overwriting: a file that took the name meanwhile stays, the next
    // free number is taken.
    dir.Touch(".talk.partial.avi", "newer");
    dir.Touch("talk_1.avi", "taken meanwhile");
    ASSERT_EQ(PlaceFinishedFile(partial.string(), final, false), S_OK);
    EXPECT_EQ(final, dir.Str() + "talk_2.avi");
    EXPECT_EQ(Contents(dir.Path() / "talk.avi"), "new");
    EXPECT_EQ(Contents(dir.Path() / "talk_1.avi"), "taken meanwhile");
    EXPECT_EQ(Contents(final), "newer");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"talk.avi", "talk_1.avi", "talk_2.avi"}));
}

TEST(RunOutputs, ACancelDeletesTheRunsOwnFilesOfEveryKindAndNothingElse)
{
    TempDir dir;
    CPPTInfoArray list;
    auto add = [&](const std::string& output, std::vector<std::string> sideFiles) {
        auto info = std::make_unique<CPPTInfo>();
        info->OutputFile = output;
        info->SideFiles = std::move(sideFiles);
        list.Add(std::move(info));
    };
    // A Flash page with its movie, a video with its subtitles and chapters,
    // and a presentation this run made nothing for.
    add(dir.Touch("flash.html").string(), {});
    dir.Touch("flash.swf");
    add(dir.Touch("talk.mp4").string(), {dir.Touch("talk.vtt").string(), dir.Touch("talk.chapters.txt").string()});
    add("", {});
    dir.Touch("earlier.mp4");
    dir.Touch("talk.srt");  // not written by this run

    DeleteRunOutputs(list);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"earlier.mp4", "talk.srt"}));
    for (const auto& record : list) {
        EXPECT_EQ(record->OutputFile, "");
        EXPECT_TRUE(record->SideFiles.empty());
    }

    // A new run forgets what an earlier run made: nothing of it is deleted.
    add(dir.Str() + "earlier.mp4", {dir.Str() + "talk.srt"});
    ClearRunOutputs(list);
    DeleteRunOutputs(list);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"earlier.mp4", "talk.srt"}));
}

} // namespace
