#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/LogTestSupport.h"
#include "RecordsTestSupport.h"
#include "VelmoraLib/include/PPTInfo.h"
#include "diagnostics/Log.h"
#include "platform/Bitmap.h"
#include "platform/Utf.h"

using records_test::ReadBytes;
using records_test::TempFolder;

namespace {

// Notes its own destruction, to see the order in which a list destroys records.
class TracedInfo : public CPPTInfo {
public:
    TracedInfo(std::string path, std::vector<std::string>& gone) : m_gone(gone) { Path = std::move(path); }
    ~TracedInfo() override { m_gone.push_back(Path); }

private:
    std::vector<std::string>& m_gone;
};

std::unique_ptr<CPPTInfo> Info(const std::string& path)
{
    auto info = std::make_unique<CPPTInfo>();
    info->Path = path;
    return info;
}

// The lines of a UTF-16LE log file without their elapsed-time prefixes.
std::vector<std::string> LogLines(const std::string& path) { return logtest::ReadLog(path).lines; }

} // namespace

TEST(PresentationList, ContainsComparesPathsWithoutRegardToCase)
{
    CPPTInfoArray list;
    list.Add(Info("/home/Ann/Talks/Quarterly.PPTX"));
    list.Add(Info("/srv/Übersicht/Straße.odp"));

    struct Case {
        const char* path;
        bool found;
    } cases[] = {
        {"/home/Ann/Talks/Quarterly.PPTX", true},
        {"/HOME/ann/talks/quarterly.pptx", true},
        {"/srv/übersicht/STRASSE.odp", false},  // no multi-character folding
        {"/SRV/ÜBERSICHT/STRAßE.ODP", true},
        {"/home/Ann/Talks/Quarterly.pptx.bak", false},
        {"/home/Ann/Talks/Quarterly", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.Contains(c.path), c.found) << c.path;

    CPPTInfoArray empty;
    EXPECT_FALSE(empty.Contains("/x"));
}

TEST(PresentationList, KeepsOrderAndDestroysRecordsLastToFirst)
{
    std::vector<std::string> gone;
    {
        CPPTInfoArray list;
        list.Add(std::make_unique<TracedInfo>("/a", gone));
        list.Add(std::make_unique<TracedInfo>("/c", gone));
        list.InsertAt(1, std::make_unique<TracedInfo>("/b", gone));
        EXPECT_EQ(list.GetPaths(), (std::vector<std::string>{"/a", "/b", "/c"}));
        list.Swap(0, 2);
        EXPECT_EQ(list.GetPaths(), (std::vector<std::string>{"/c", "/b", "/a"}));

        list.DeleteAll();
        EXPECT_EQ(gone, (std::vector<std::string>{"/a", "/b", "/c"}));
        EXPECT_TRUE(list.IsEmpty());

        list.Add(std::make_unique<TracedInfo>("/x", gone));
        list.Add(std::make_unique<TracedInfo>("/y", gone));
        auto detached = list.Detach(0);
        EXPECT_EQ(list.GetCount(), 1u);
        EXPECT_EQ(gone.size(), 3u);
    }
    // The detached record (declared last, destroyed first) and the list's own are
    // gone with their owners.
    EXPECT_EQ(gone, (std::vector<std::string>{"/a", "/b", "/c", "/x", "/y"}));
}

TEST(PresentationList, LogInfoWritesTheRecordThenItsSettings)
{
    TempFolder dir;
    const std::string logPath = dir / "log.txt";
    SetLogTimestamps(false);
    ASSERT_TRUE(OpenLog(logPath));

    CPPTInfo info;
    info.Name = "Quarterly";
    info.Path = "/home/ann/Quarterly.pptx";
    info.SlideCount = 12;
    info.HasExternalAudio = 1;
    info.HasVideos = 0;
    CPPTInfoArray::LogInfo(info);
    info.HasExternalAudio = 0;
    info.HasVideos = 7;  // any non-zero flag is set
    CPPTInfoArray::LogInfo(info);
    CloseLog();

    auto lines = LogLines(logPath);
    std::vector<std::string> expectedFirst = {"--- Presentation Info ---",     "\tName: Quarterly",
                                              "\tPath: /home/ann/Quarterly.pptx", "\tSlides: 12",
                                              "\tHas External Audio: YES",      "\tHas Videos: NO"};
    auto at = std::find(lines.begin(), lines.end(), expectedFirst[0]);
    ASSERT_NE(at, lines.end());
    ASSERT_GE(static_cast<size_t>(lines.end() - at), expectedFirst.size() + 1);
    for (size_t i = 0; i < expectedFirst.size(); ++i)
        EXPECT_EQ(at[static_cast<ptrdiff_t>(i)], expectedFirst[i]);
    // The settings block follows at once.
    EXPECT_EQ(at[static_cast<ptrdiff_t>(expectedFirst.size())], "Presentation settings:");

    auto second = std::find(at + 1, lines.end(), expectedFirst[0]);
    ASSERT_GE(lines.end() - second, 6);
    EXPECT_EQ(second[4], "\tHas External Audio: NO");
    EXPECT_EQ(second[5], "\tHas Videos: YES");
}

TEST(Bitmap, RowsArePaddedToFourBytes)
{
    struct Case {
        int32_t w, h, stride;
    } cases[] = {{1, 1, 4}, {2, 3, 8}, {3, 2, 12}, {4, 1, 12}, {5, 2, 16}, {800, 600, 2400}};
    for (const auto& c : cases) {
        platform::Bitmap b(c.w, c.h);
        EXPECT_EQ(b.stride, c.stride) << c.w;
        EXPECT_EQ(b.pixels.size(), static_cast<size_t>(c.stride * c.h));
        EXPECT_EQ(b.Row(c.h - 1) + c.stride, b.pixels.data() + b.pixels.size());
    }
    platform::Bitmap b(10, 10);
    b.Release();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.width, 0);
    EXPECT_TRUE(platform::Bitmap(0, 5).IsEmpty());
    EXPECT_THROW(platform::Bitmap(-1, 5), std::invalid_argument);
    EXPECT_THROW(platform::Bitmap(70000, 70000), std::invalid_argument);
}
