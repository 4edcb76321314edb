// The muxer's supervision with small scripts standing in for the ffmpeg program.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "media/FFRedirector.h"
#include "media/Redirector.h"
#include "MediaTwoTestSupport.h"

using namespace mt_test;
using Clock = std::chrono::steady_clock;

namespace {

class RecordingRedirector : public CRedirector {
public:
    ~RecordingRedirector() override { Close(); }
    std::vector<std::string> Pieces()
    {
        std::lock_guard lock(m_lock);
        return m_pieces;
    }
    bool Ended()
    {
        std::lock_guard lock(m_lock);
        return !m_pieces.empty() && m_pieces.back() == "\r\n<TEST INFO>: Child process ended\r\n";
    }

protected:
    void OnChildOutput(const std::string& text) override
    {
        std::lock_guard lock(m_lock);
        m_pieces.push_back(text);
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_pieces;
};

bool WaitFor(const std::function<bool()>& condition, int ms = 5000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

TEST(FFRedirector, ReadsProgressTimesInBothSpellings)
{
    struct Case { const char* text; int64_t ms; };
    const Case cases[] = {
        {"frame=  10 q=2.0 size=  1kB time=12.34 bitrate= 8.0kbits/s", 12340},
        {"size=  1kB time=00:01:02.50 bitrate=", 62500},
        {"time=01:00:00.00", 3600000},
        {"time=  7", 7000},
        {"time=N/A bitrate=N/A", -1},
        {"time=-00:00:00.02", -1},
        {"no progress here", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFFRedirector::ParseProgressTime(c.text), c.ms) << c.text;
}

TEST(FFRedirector, ProgressOfTheRangeEvenWhenATimeIsSplitAcrossReads)
{
    TempDir dir;
    // 250 bytes of noise put "time=" across the first 255-byte piece.
    std::string noise(250, 'x');
    std::string script = WriteScript(dir / "fake", "printf '" + noise + " time=00:00:12.34 bitrate\\r'; exit 0");
    RecordingProgress progress;
    CFFRedirector redirector(&progress);
    EXPECT_EQ(redirector.RunMuxer(std::vector<std::string>{script}, 45000, true), S_OK);
    auto percents = progress.Percents();
    ASSERT_FALSE(percents.empty());
    EXPECT_NEAR(percents.back(), 12340.0 * 100.0 / 45000.0, 1e-9);
}

TEST(FFRedirector, AnswersTheOverwriteQuestion)
{
    struct Case { const char* question; bool yes; HRESULT result; const char* answer; };
    const Case cases[] = {
        {"File 'out.avi' already exists. Overwrite? [y/N] ", true, S_OK, "y"},
        {"File 'out.avi' already exists. Overwrite ? [y/N] ", true, S_OK, "y"},
        {"File 'out.avi' already exists. Overwrite? [y/N] ", false, E_FAIL, "n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string answerFile = dir / "answer";
        std::string script = WriteScript(dir / "fake",
            std::string("printf \"") + c.question + "\"; read a; printf '%s' \"$a\" > '" + answerFile + "'\n"
            "case \"$a\" in y*) exit 0;; esac\necho 'Not overwriting - exiting'; exit 1");
        LogCapture log;
        CFFRedirector redirector(nullptr);
        EXPECT_EQ(redirector.RunMuxer(std::vector<std::string>{script}, 1000, c.yes), c.result) << c.question << c.yes;
        EXPECT_EQ(ReadFile(answerFile), std::string(c.answer) + "\r") << c.question;
    }
}

TEST(FFRedirector, EveryWayOfFailingIsAFailure)
{
    struct Case { const char* name; std::string body; const char* logLine; };
    const Case cases[] = {
        {"cannot open output", "echo \"Could not open 'x.avi'\"; exit 0", "Could not open output file"},
        {"error exit code", "echo '/missing/x.avi: No such file or directory'; exit 1", "ffmpeg: exit code 1"},
        {"killed", "kill -9 $$", "ffmpeg: exit code 137"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        LogCapture log;
        CFFRedirector redirector(nullptr);
        EXPECT_EQ(redirector.RunMuxer(std::vector<std::string>{WriteScript(dir / "fake", c.body)}, 1000, true), E_FAIL) << c.name;
        EXPECT_TRUE(log.Has(c.logLine)) << c.name << "\n" << log.Text();
    }
    LogCapture log;
    CFFRedirector redirector(nullptr);
    EXPECT_EQ(redirector.RunMuxer(std::vector<std::string>{"korvane-no-such-muxer"}, 1000, true), E_FAIL);
    EXPECT_TRUE(log.Has("ffmpeg: Redirect console error: 2\n")) << log.Text();
    EXPECT_TRUE(log.Has("Failed"));
}

TEST(FFRedirector, AbortSendsQuitAndReturnsAbort)
{
    TempDir dir;
    std::string marker = dir / "quit";
    std::string script = WriteScript(dir / "fake",
        "echo 'time=1.0'\nwhile read k; do case \"$k\" in q*) echo quit > '" + marker + "'; exit 0;; esac; done\nsleep 30");
    LogCapture log;
    RecordingProgress progress;
    progress.abortAbove = 0.5; // cancel once the muxer has reported progress
    CFFRedirector redirector(&progress);
    auto t0 = Clock::now();
    EXPECT_EQ(redirector.RunMuxer(std::vector<std::string>{script}, 10000, true), E_ABORT);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(ReadFile(marker), "quit\n");
    EXPECT_TRUE(log.Has("Aborted"));
}

TEST(FFRedirector, AChildWhoseHelperKeepsTheOutputOpenStillEnds)
{
    TempDir dir;
    // The background process inherits the output pipe and outlives the child.
    std::string script = WriteScript(dir / "fake", "sleep 3 &\necho done");
    CFFRedirector redirector(nullptr);
    auto t0 = Clock::now();
    EXPECT_EQ(redirector.RunMuxer(std::vector<std::string>{script}, 1000, true), S_OK);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
}

TEST(Redirector, DeliversAllOutputInOrderInSmallPiecesThenTheEnd)
{
    RecordingRedirector redirector;
    ASSERT_TRUE(redirector.StartChild("sh -c \"i=0; while [ $i -lt 400 ]; do printf '%05d|' $i; i=$((i+1)); done\""));
    ASSERT_TRUE(WaitFor([&] { return redirector.Ended(); }));
    std::string all;
    auto pieces = redirector.Pieces();
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        EXPECT_LE(pieces[i].size(), 255u);
        all += pieces[i];
    }
    ASSERT_EQ(all.size(), 2400u);
    EXPECT_EQ(all.substr(0, 12), "00000|00001|");
    EXPECT_EQ(all.substr(2394), "00399|");
    redirector.Close();
    EXPECT_EQ(redirector.GetExitStatus(), 0);
}

TEST(Redirector, CloseFromBothThreadsAtOnceIsSafe)
{
    // The child ends by itself (its reader thread closes) while the owner closes
    // too; repeated to give the two a chance to meet.
    for (int i = 0; i < 30; ++i) {
        RecordingRedirector redirector;
        ASSERT_TRUE(redirector.StartChild(std::vector<std::string> {"true"}));
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 10)));
        redirector.Close();
        redirector.Close();
    }
}

TEST(Redirector, CloseEndsAChildThatKeepsRunning)
{
    RecordingRedirector redirector;
    redirector.SetCloseGrace(200);
    ASSERT_TRUE(redirector.StartChild(std::vector<std::string> {"sleep", "30"}));
    auto t0 = Clock::now();
    redirector.Close();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(redirector.GetExitStatus(), 128 + SIGKILL);
    EXPECT_FALSE(redirector.WriteChildInput("q\r\n"));
}
