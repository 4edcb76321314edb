#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <atomic>
#include <cerrno>
#include <regex>
#include <thread>

#include "diagnostics/Log.h"
#include "support/LogTestSupport.h"

using namespace logtest;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

namespace {

const char* kStartLine = R"( --------- Log Started - [0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} ----------)";
const char* kStopLine = R"( --------- Log Stopped - [0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} ----------)";

using LogFileTest = LogFixture;

TEST_F(LogFileTest, WritesUtf16WithBomCrLfAndStartStopLines)
{
    ASSERT_TRUE(OpenLog(logPath));
    LogTrace("Importing '%s' (%d slides)", "Präsentation – 日本語 😀.pptx", 12);
    LogTrace("\tCould not open video codec");
    CloseLog();

    LogContent log = ReadLog(logPath);
    EXPECT_TRUE(log.bom);
    EXPECT_EQ(log.boms, 1);
    EXPECT_TRUE(log.validUtf16);
    EXPECT_TRUE(log.onlyCrLf);
    EXPECT_THAT(log.lines, ElementsAre(MatchesRegex(kStartLine), "Importing 'Präsentation – 日本語 😀.pptx' (12 slides)",
                                       "\tCould not open video codec", MatchesRegex(kStopLine)));
}

TEST_F(LogFileTest, NothingIsWrittenWhileClosed)
{
    LogTrace("before %d", 1);
    LogTraceText("before");
    EXPECT_FALSE(IsLogOpen());
    EXPECT_FALSE(std::filesystem::exists(logPath));

    ASSERT_TRUE(OpenLog(logPath));
    LogTrace("inside");
    CloseLog();
    std::string closed = ReadBytes(logPath);
    LogTrace("after %s", "close");
    {
        LogScopeTimer timer("after close");
    }
    CloseLog(); // a second close writes no second stop line
    EXPECT_EQ(ReadBytes(logPath), closed);
    EXPECT_EQ(ReadLog(logPath).lines.size(), 3u);
}

TEST_F(LogFileTest, OpeningTruncatesAndCreatesMissingFolders)
{
    std::string nested = (dir / "a" / "b c" / "Korvane_log.txt").string();
    ASSERT_TRUE(OpenLog(nested));
    LogTrace("first run");
    CloseLog();
    ASSERT_TRUE(OpenLog(nested));
    LogTrace("second run");
    CloseLog();
    EXPECT_THAT(ReadLog(nested).lines, ElementsAre(MatchesRegex(kStartLine), "second run", MatchesRegex(kStopLine)));
    EXPECT_EQ(GetLogPath(), nested);
}

TEST_F(LogFileTest, UnusableLogPathLeavesTheProgramRunningWithoutLog)
{
    std::ofstream(dir / "plain-file") << "x";
    const std::string paths[] = {
        (dir / "plain-file" / "sub" / "Korvane_log.txt").string(), // folder cannot be created
        dir.string(),                                              // a folder, not a file
        "",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(OpenLog(path));
        EXPECT_FALSE(IsLogOpen());
        LogTrace("dropped %s", path);
        LogScopeTimer timer("dropped");
        ShowLog();
    }
}

TEST_F(LogFileTest, TimestampPrefixShowsElapsedTime)
{
    ASSERT_TRUE(OpenLog(logPath));
    SetLogTimestamps(true);
    LogTrace("stamped");
    {
        LogScopeTimer timer("Muxing: '%s' and '%s' into %s", "a.mpg", "b.mp3", "c.mp4");
    }
    SetLogTimestamps(false);
    LogTrace("plain");
    CloseLog();

    const std::string stamp = R"([0-9]{2,}:[0-9]{2}:[0-9]{2}\.[0-9]{3}'[0-9]{3} - )";
    EXPECT_THAT(ReadLog(logPath).lines,
                ElementsAre(MatchesRegex(kStartLine), MatchesRegex(stamp + "stamped"),
                            MatchesRegex(stamp + "Muxing: 'a.mpg' and 'b.mp3' into c.mp4"),
                            MatchesRegex(stamp + "End Muxing: 'a.mpg' and 'b.mp3' into c.mp4 - 00:00:00\\.[0-9]{3}'[0-9]{3}"),
                            "plain", MatchesRegex(kStopLine)));
}

TEST_F(LogFileTest, OverlongLinesAreCutAtTheLineBufferWithoutSplittingCharacters)
{
    ASSERT_TRUE(OpenLog(logPath));
    std::string emoji;
    for (int i = 0; i < 6000; ++i)
        emoji += "😀"; // two UTF-16 units each
    LogTrace("%s", emoji);
    std::string longName(3000, 'n');
    {
        LogScopeTimer timer("%s", longName);
    }
    CloseLog();

    LogContent log = ReadLog(logPath);
    ASSERT_TRUE(log.validUtf16);
    ASSERT_EQ(log.lines.size(), 5u);
    std::u16string line = platform::Utf8ToUtf16(log.lines[1]);
    EXPECT_EQ(line.size(), 10238u); // 5119 pairs; a 5120th would leave half a pair in 10239 units
    EXPECT_EQ(log.lines[2], std::string(1039, 'n'));
    EXPECT_THAT(log.lines[3], MatchesRegex("End n{1039} - .*"));
}

TEST_F(LogFileTest, LinesFromManyThreadsArriveWhole)
{
    ASSERT_TRUE(OpenLog(logPath));
    SetLogTimestamps(true);
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    const std::string filler(300, 'y');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &filler] {
            for (int i = 0; i < kLines; ++i)
                LogTrace("thread %d line %d %s end", t, i, filler);
        });
    for (auto& th : threads)
        th.join();
    CloseLog();

    LogContent log = ReadLog(logPath);
    ASSERT_TRUE(log.onlyCrLf);
    ASSERT_EQ(log.lines.size(), static_cast<size_t>(kThreads * kLines + 2));
    std::regex pattern(R"([0-9:.']+ - thread ([0-9]+) line ([0-9]+) y{300} end)");
    std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kLines, false));
    for (size_t i = 1; i + 1 < log.lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(log.lines[i], m, pattern)) << log.lines[i];
        seen[std::stoi(m[1])][std::stoi(m[2])] = true;
    }
    for (const auto& perThread : seen)
        EXPECT_EQ(std::count(perThread.begin(), perThread.end(), true), kLines);
}

TEST_F(LogFileTest, WritersNeverTouchTheFileWhileItIsHandedOver)
{
    // Lines written while ShowLog has the file closed are dropped, never torn, and
    // logging goes on in the same file (appended, without a second mark).
    std::filesystem::path bin = dir / "bin";
    std::filesystem::create_directories(bin);
    WriteArgvRecorder(bin / "xdg-open", dir / "viewer-args.txt");
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

    ASSERT_TRUE(OpenLog(logPath));
    LogTrace("before");
    std::atomic<bool> stop {false};
    std::thread writer([&] {
        while (!stop)
            LogTrace("background %s", std::string(100, 'z'));
    });
    ShowLog();
    stop = true;
    writer.join();
    LogTrace("after");
    CloseLog();
    setenv("PATH", oldPath.c_str(), 1);

    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / "viewer-args.txt"); }));
    EXPECT_THAT(ReadLines(dir / "viewer-args.txt"), ElementsAre((bin / "xdg-open").string(), logPath));
    LogContent log = ReadLog(logPath);
    EXPECT_EQ(log.boms, 1);
    EXPECT_TRUE(log.onlyCrLf);
    ASSERT_GE(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[1], "before");
    EXPECT_EQ(log.lines[log.lines.size() - 2], "after");
    for (size_t i = 2; i + 2 < log.lines.size(); ++i)
        EXPECT_EQ(log.lines[i], "background " + std::string(100, 'z'));
}

TEST(LogPathTest, DefaultPathFollowsXdgDataHome)
{
    struct Case {
        const char* xdgDataHome; // nullptr = unset
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/share", "/home/u", "/data/share/Korvane/Korvane_log.txt"},
        {"/data/share/", "/home/u", "/data/share/Korvane/Korvane_log.txt"},
        {nullptr, "/home/u", "/home/u/.local/share/Korvane/Korvane_log.txt"},
        {"", "/home/u", "/home/u/.local/share/Korvane/Korvane_log.txt"},
        {"relative/share", "/home/u", "/home/u/.local/share/Korvane/Korvane_log.txt"},
    };
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v)
            setenv(name, v->c_str(), 1);
        else
            unsetenv(name);
    };
    auto oldXdg = saved("XDG_DATA_HOME");
    auto oldHome = saved("HOME");
    for (const Case& c : cases) {
        if (c.xdgDataHome)
            setenv("XDG_DATA_HOME", c.xdgDataHome, 1);
        else
            unsetenv("XDG_DATA_HOME");
        setenv("HOME", c.home, 1);
        EXPECT_EQ(GetDefaultLogPath(), c.expected) << (c.xdgDataHome ? c.xdgDataHome : "(unset)");
    }
    restore("XDG_DATA_HOME", oldXdg);
    restore("HOME", oldHome);
}

TEST(ErrorTextTest, SystemTextsAndUnknownCodes)
{
    EXPECT_EQ(GetErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(GetErrorText(EACCES), "Permission denied");
    EXPECT_EQ(GetErrorText(12345), "Unknown error: 00003039 (12345)");
    EXPECT_EQ(GetErrorText(0x12345678), "Unknown error: 12345678 (22136)");
    EXPECT_EQ(GetErrorText(-1), "Unknown error: ffffffff (65535)");
}

TEST_F(LogFileTest, LastErrorIsLoggedAndKept)
{
    ASSERT_TRUE(OpenLog(logPath));
    errno = EACCES;
    LogLastError();
    EXPECT_EQ(errno, EACCES);
    CloseLog();
    EXPECT_EQ(ReadLog(logPath).lines.at(1), "Last Error: Permission denied");
}

} // namespace
