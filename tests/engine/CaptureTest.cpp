// The frame queue, its encoder thread and the window capturer, with a scripted
// window and a recording writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/LogTestSupport.h"
#include "engine/CaptureControl.h"
#include "engine/HBMPFifo.h"
#include "engine/HBMPFifoDrain.h"
#include "engine/WndCapturer.h"

namespace {

using namespace std::chrono_literals;

// A 2 x 1 picture whose first byte carries a tag.
BitmapPtr Tagged(int tag)
{
    auto b = std::make_shared<platform::Bitmap>(2, 1);
    b->pixels[0] = static_cast<uint8_t>(tag);
    b->pixels[1] = static_cast<uint8_t>(tag >> 8);
    return b;
}

int TagOf(const platform::Bitmap& b)
{
    return b.pixels[0] | (b.pixels[1] << 8);
}

// Records the tags it is given. The first frame can be held back until
// released, or slowed down, to play a stalled encoder.
class RecordingSink : public CCaptureFrameSink {
public:
    bool WriteFrame(const platform::Bitmap& frame) override
    {
        std::unique_lock lock(m_mutex);
        if (m_tags.empty()) {
            m_enteredFirst = true;
            m_cv.notify_all();
            if (holdFirst)
                m_cv.wait(lock, [this] { return m_released; });
            else if (slowFirst.count() > 0)
                m_cv.wait_for(lock, slowFirst, [this] { return m_released; });
        }
        m_tags.push_back(TagOf(frame));
        ++m_written;
        return true;
    }
    int64_t GetFramesWritten() const override { return m_written.load(); }

    void WaitUntilFirstEntered()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_enteredFirst; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }
    std::vector<int> Tags()
    {
        std::lock_guard lock(m_mutex);
        return m_tags;
    }

    bool holdFirst = false;
    std::chrono::milliseconds slowFirst{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_enteredFirst = false;
    bool m_released = false;
    std::vector<int> m_tags;
    std::atomic<int64_t> m_written{0};
};

// A window that hands out numbered pictures; it can be made to vanish, and a
// grab can be held inside the window until released.
class ScriptedWindow : public platform::CCaptureWindow {
public:
    std::optional<platform::CaptureSize> GetClientSize() override
    {
        if (gone)
            return std::nullopt;
        return platform::CaptureSize{4, 2};
    }
    platform::GrabResult Grab(int, int, int, int width, int height, platform::Bitmap& out,
                              platform::GrabDetail&) override
    {
        if (gone)
            return platform::GrabResult::NoWindow;
        const int n = ++grabs;
        if (holdGrab) {
            std::unique_lock lock(mutex);
            inGrab = true;
            cv.notify_all();
            cv.wait(lock, [this] { return released; });
        }
        out = platform::Bitmap(width, height);
        if (n > blankGrabs)
            out.pixels[0] = static_cast<uint8_t>(still ? 1 : n);
        return platform::GrabResult::Ok;
    }
    bool IsCompositionEnabled() override { return composited; }
    uint32_t GetId() const override { return 0x2a; }

    std::atomic<bool> gone{false};
    std::atomic<bool> still{false};  // every picture the same
    std::atomic<int> blankGrabs{0};  // the first grabs are all black (nothing drawn yet)
    std::atomic<int> grabs{0};
    bool composited = false;
    bool holdGrab = false;
    std::mutex mutex;
    std::condition_variable cv;
    bool inGrab = false;
    bool released = false;
};

class CaptureTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        ASSERT_TRUE(OpenLog(logPath));
    }
    std::string Log()
    {
        CloseLog();
        std::string text = logtest::ReadLog(logPath).text;
        OpenLog(logPath + ".2");
        return text;
    }
    static int Occurrences(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

} // namespace

TEST_F(CaptureTest, QueueGrowsInsteadOfDroppingAndKeepsOrderAcrossTheWrap)
{
    CHBMPFifo fifo;
    ASSERT_EQ(fifo.GetCapacity(), 512u);
    // Move the read position into the buffer first, so that the growth has to
    // unwrap the held elements.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(AppendFrame(fifo, Tagged(9999)));
    {
        std::lock_guard lock(fifo.GetLock());
        std::vector<BitmapPtr> out(300);
        ASSERT_EQ(fifo.Remove(out.data(), 300), 300u);
    }
    // A stalled encoder: 1000 frames with nobody taking any out.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(AppendFrame(fifo, Tagged(i)));
    EXPECT_EQ(fifo.GetCapacity(), 1024u);
    EXPECT_EQ(fifo.GetCount(), 1000u);
    const std::string log = Log();
    EXPECT_EQ(Occurrences(log, "Fifo size reallocated: 1024"), 1) << log;
    EXPECT_EQ(Occurrences(log, "Fifo size reallocated"), 1) << log;

    std::lock_guard lock(fifo.GetLock());
    for (int i = 0; i < 1000; ++i) {
        BitmapPtr b;
        ASSERT_EQ(fifo.Remove(&b, 1), 1u);
        ASSERT_EQ(TagOf(*b), i);
    }
}

TEST_F(CaptureTest, QueueEdges)
{
    CTypedFifo<int> fifo(4);
    int out[4] = {};
    {
        // Removing from an empty queue takes nothing and leaves the event set.
        fifo.GetDataEvent().Set();
        std::lock_guard lock(fifo.GetLock());
        EXPECT_EQ(fifo.Remove(out, 1), 0u);
    }
    EXPECT_TRUE(fifo.GetDataEvent().IsSet());
    // A queue of 4 slots holds 3: a fourth would make it look empty.
    EXPECT_TRUE(fifo.Append(1));
    EXPECT_TRUE(fifo.Append(2));
    EXPECT_TRUE(fifo.Append(3));
    EXPECT_FALSE(fifo.Append(4));
    EXPECT_EQ(fifo.GetCount(), 3u);
    EXPECT_FALSE(fifo.Resize(3));  // would not hold the three
    // Asking for more than is held takes nothing; a removal resets the event.
    std::lock_guard lock(fifo.GetLock());
    EXPECT_EQ(fifo.Remove(out, 4), 0u);
    EXPECT_TRUE(fifo.GetDataEvent().IsSet());
    EXPECT_EQ(fifo.Remove(out, 3), 3u);
    EXPECT_FALSE(fifo.GetDataEvent().IsSet());
    EXPECT_EQ(out[0] * 100 + out[1] * 10 + out[2], 123);
}

TEST_F(CaptureTest, DrainEncodesEveryFrameInOrderAndReportsTheLargestBacklog)
{
    RecordingSink sink;
    sink.holdFirst = true;
    CHBMPFifoDrain* drain = CHBMPFifoDrain::Launch(&sink);
    ASSERT_NE(drain, nullptr);
    HBMPFifoPtr fifo = drain->GetFifo();
    ASSERT_TRUE(AppendFrame(*fifo, Tagged(0)));
    sink.WaitUntilFirstEntered();
    // Three frames pile up while the encoder is busy with the first.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(AppendFrame(*fifo, Tagged(i)));
    sink.Release();
    // From here on one frame at a time: the backlog never exceeds those three.
    for (int i = 4; i < 12; ++i) {
        ASSERT_TRUE(logtest::WaitFor([&] { return sink.GetFramesWritten() == i; }));
        ASSERT_TRUE(AppendFrame(*fifo, Tagged(i)));
    }
    EXPECT_TRUE(drain->Stop(13 * 100));

    std::vector<int> expected(12);
    for (int i = 0; i < 12; ++i)
        expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(sink.Tags(), expected);
    const std::string log = Log();
    EXPECT_NE(log.find("Max size of fifo buffer is 3 at frame 1"), std::string::npos) << log;
    EXPECT_NE(log.find("Fifo drain"), std::string::npos) << log;
}

TEST_F(CaptureTest, DrainThatOverrunsItsBudgetDropsTheRestAndLeavesTheWriter)
{
    RecordingSink sink;
    sink.slowFirst = 3s;  // an encoder far slower than the budget
    CHBMPFifoDrain* drain = CHBMPFifoDrain::Launch(&sink);
    ASSERT_NE(drain, nullptr);
    HBMPFifoPtr fifo = drain->GetFifo();
    ASSERT_TRUE(AppendFrame(*fifo, Tagged(0)));
    sink.WaitUntilFirstEntered();
    for (int i = 1; i < 30; ++i)
        ASSERT_TRUE(AppendFrame(*fifo, Tagged(i)));
    DrainLosses losses;
    EXPECT_FALSE(drain->Stop(200, &losses));
    // The frame in progress was finished, the 29 behind it were not encoded
    // (and are counted), and the writer is no longer touched.
    EXPECT_EQ(sink.Tags(), std::vector<int>{0});
    EXPECT_EQ(losses.droppedAtStop, 29u);
    EXPECT_EQ(losses.notWritten, 0u);
    EXPECT_NE(Log().find("29 frames dropped"), std::string::npos);
    EXPECT_TRUE(logtest::WaitFor([&] { return fifo.use_count() == 1; }));
    EXPECT_EQ(fifo->GetCount(), 0u);
    EXPECT_EQ(sink.GetFramesWritten(), 1);
}

TEST(CaptureTiming, FrameIsDueWithinAQuarterOfAFrameOfItsTime)
{
    struct Case {
        uint32_t frames, elapsed;
        double rate;
        bool due;
    } cases[] = {
        {0, 40, 25, true},      // on time
        {0, 39, 25, true},      // 1 ms early: 25 / 25 ms tolerance
        {0, 35, 25, false},     // 5 ms early
        {1, 75, 25, false},     // frame 2 at 80 ms, 5 ms early
        {1, 80, 25, true},
        {5, 500, 25, true},     // behind: the next frame is due at once
        {0, 33, 29.97, true},   // 33.37 ms, within 0.83 ms
        {0, 32, 29.97, false},
        {99, 3336, 29.97, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsFrameDue(c.frames, c.elapsed, c.rate), c.due) << c.frames << " " << c.elapsed << " " << c.rate;
        EXPECT_EQ(GetFramesDue(c.frames, c.elapsed, c.rate) > 0, c.due) << c.frames << " " << c.elapsed;
    }
    EXPECT_EQ(GetFramesDue(5, 500, 25), 7u);     // 12 due by 500 ms
    EXPECT_EQ(GetFramesDue(0, 1000, 29.97), 29u);
    EXPECT_EQ(GetFramesDue(0, 1001, 29.97), 30u);
}

TEST_F(CaptureTest, TicksProduceFramesByCountAgainstTheClock)
{
    auto window = std::make_shared<ScriptedWindow>();
    std::atomic<int64_t> now{1000000};
    CaptureSettings settings;
    settings.window = window;
    settings.fifo = std::make_shared<CHBMPFifo>();
    settings.frameRate = 25;
    settings.right = 4;
    settings.bottom = 2;
    CWndCapturer capturer(settings, [&] { return now.load(); }, 1000);
    EXPECT_EQ(capturer.GetState(), CAPTURER_READY);
    capturer.StartCapture();
    EXPECT_EQ(capturer.GetState(), CAPTURER_RUNNING);
    // The clock stands still between the steps below, so the timer's own ticks
    // can take a due frame but never one that is not due.
    const struct {
        int64_t at;
        uint32_t frames;
    } steps[] = {{40, 1}, {80, 2}, {115, 2}, {120, 3}, {121, 3},
                 // A tick far behind stands for every frame due by then.
                 {300, 7}, {301, 7}, {318, 7}, {320, 8}};
    for (const auto& step : steps) {
        now = 1000000 + step.at;
        capturer.OnTimer();
        EXPECT_EQ(capturer.GetFrameCount(), step.frames) << "at " << step.at;
    }
    capturer.StopCapture();
    // 8 frames queued, from 5 grabs: the late tick's picture four times over.
    EXPECT_EQ(settings.fifo->GetCount(), 8u);
    EXPECT_EQ(window->grabs.load(), 5);
}

// The capturer notes when the picture last changed: the watchdog of a show
// takes a still picture for a show that may stand still.
TEST_F(CaptureTest, TheLastChangeOfThePictureIsNoted)
{
    auto window = std::make_shared<ScriptedWindow>();
    std::atomic<int64_t> now{0};
    CaptureSettings settings;
    settings.window = window;
    settings.fifo = std::make_shared<CHBMPFifo>();
    settings.right = 4;
    settings.bottom = 2;
    CWndCapturer capturer(settings, [&] { return now.load(); }, 1000);
    EXPECT_EQ(capturer.GetLastChangeTick(), 0u);
    capturer.StartCapture();
    window->still = true;
    now = 40;
    capturer.OnTimer();
    const uint32_t first = capturer.GetLastChangeTick();
    EXPECT_NE(first, 0u) << "the first picture counts as a change";
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (int i = 2; i <= 4; ++i) {
        now = 40 * i;
        capturer.OnTimer();
    }
    EXPECT_EQ(capturer.GetLastChangeTick(), first) << "the same picture again is no change";
    window->still = false;
    now = 200;
    capturer.OnTimer();
    EXPECT_GE(capturer.GetLastChangeTick() - first, 30u);
    capturer.StopCapture();
}

TEST_F(CaptureTest, VanishedWindowFailsTheCapture)
{
    auto window = std::make_shared<ScriptedWindow>();
    std::atomic<int64_t> now{0};
    CaptureSettings settings;
    settings.window = window;
    settings.fifo = std::make_shared<CHBMPFifo>();
    settings.right = 4;
    settings.bottom = 2;
    CWndCapturer capturer(settings, [&] { return now.load(); }, 1000);
    capturer.StartCapture();
    window->gone = true;
    now = 40;
    capturer.OnTimer();
    EXPECT_EQ(capturer.GetState(), CAPTURER_FAILED);
    EXPECT_EQ(settings.fifo->GetCount(), 0u);
    const std::string log = Log();
    EXPECT_NE(log.find("No capture window 0x0000002a"), std::string::npos) << log;
    EXPECT_NE(log.find("Capture failed"), std::string::npos) << log;
    EXPECT_NE(log.find("Cap method: Blit"), std::string::npos) << log;
}

TEST_F(CaptureTest, GrabThatFindsAnotherInProgressGetsACopyOfItsPicture)
{
    // Whether the second caller really met the first one inside its grab is up
    // to the scheduler; a few rounds make sure it happens at least once.
    bool contended = false;
    for (int round = 0; round < 5 && !contended; ++round) {
        auto window = std::make_shared<ScriptedWindow>();
        window->holdGrab = true;
        CaptureSettings settings;
        settings.window = window;
        settings.right = 4;
        settings.bottom = 2;
        CWndCapturer capturer(settings);
        auto first = std::async(std::launch::async, [&] { return capturer.GrabFrame(); });
        {
            std::unique_lock lock(window->mutex);
            window->cv.wait(lock, [&] { return window->inGrab; });
        }
        auto second = std::async(std::launch::async, [&] { return capturer.GrabFrame(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * (round + 1)));
        {
            std::lock_guard lock(window->mutex);
            window->released = true;
            window->cv.notify_all();
        }
        BitmapPtr a = first.get();
        BitmapPtr b = second.get();
        ASSERT_TRUE(a && b);
        if (window->grabs == 1) {
            contended = true;
            EXPECT_NE(a.get(), b.get());
            EXPECT_EQ(a->pixels, b->pixels);
            EXPECT_EQ(a->width, b->width);
        }
    }
    EXPECT_TRUE(contended);
}

TEST_F(CaptureTest, ControlCapturesUntilShutdownAndEveryFrameReachesTheWriter)
{
    auto window = std::make_shared<ScriptedWindow>();
    RecordingSink sink;
    CaptureControl control;
    ASSERT_EQ(control.Setup(&sink, window, 25, platform::kCapturePrint), S_OK);
    EXPECT_EQ(control.Setup(&sink, window, 25, platform::kCapturePrint), E_FAIL);
    ASSERT_TRUE(control.capturer);
    EXPECT_EQ(control.capturer->GetSettings().width, 4);
    control.StartCapture();
    ASSERT_TRUE(logtest::WaitFor([&] { return sink.GetFramesWritten() >= 10; }, 30s));
    const uint32_t beforeStop = control.capturer->GetFrameCount();
    control.Shutdown();
    EXPECT_FALSE(control.setUp);
    EXPECT_FALSE(control.capturer);
    // The frames produced reach the writer in order; only a grab that ended
    // after the stop request may be left out.
    const std::vector<int> tags = sink.Tags();
    EXPECT_GE(tags.size(), beforeStop);
    EXPECT_GE(tags.size() + 1, static_cast<size_t>(window->grabs.load()));
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    const std::string log = Log();
    EXPECT_NE(log.find("Cap method: Print"), std::string::npos) << log;
    EXPECT_NE(log.find("Video drain stop time"), std::string::npos) << log;
}

// Before its clock starts, the capture waits for the office's first drawn
// picture: a window still all black is grabbed again until it shows
// something, and a window that stays black is given up on after the limit.
TEST_F(CaptureTest, TheCaptureWaitsForTheFirstDrawnPicture)
{
    auto window = std::make_shared<ScriptedWindow>();
    RecordingSink sink;
    CaptureControl control;
    EXPECT_EQ(control.WaitForDrawnPicture(100), std::nullopt) << "nothing set up";
    ASSERT_EQ(control.Setup(&sink, window, 25, platform::kCapturePrint), S_OK);
    window->blankGrabs = 3;
    const std::optional<uint32_t> waited = control.WaitForDrawnPicture(5000, 10);
    ASSERT_TRUE(waited);
    EXPECT_EQ(window->grabs.load(), 4);
    EXPECT_GE(*waited, 30u);
    EXPECT_LT(*waited, 5000u);

    window->grabs = 0;
    window->blankGrabs = 1000000;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(control.WaitForDrawnPicture(200, 10), std::nullopt);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
    EXPECT_GE(window->grabs.load(), 5);
    control.Shutdown();

    platform::Bitmap picture(3, 2);
    EXPECT_FALSE(IsDrawnPicture(picture));
    picture.pixels[static_cast<size_t>(picture.stride) + 8] = 1;  // a byte of the last pixel
    EXPECT_TRUE(IsDrawnPicture(picture));
    platform::Bitmap padded(1, 1);
    padded.pixels.back() = 9;  // the row's padding is no pixel
    EXPECT_FALSE(IsDrawnPicture(padded));
}

// An encoder slower than the stop budget: the frames still queued at the
// end are counted as missing from the video, and the user is told.
TEST_F(CaptureTest, ShutdownCountsTheFramesTheEncoderDidNotFinish)
{
    auto window = std::make_shared<ScriptedWindow>();
    RecordingSink sink;
    sink.slowFirst = 3s;
    CaptureControl control;
    ASSERT_EQ(control.Setup(&sink, window, 25, platform::kCapturePrint), S_OK);
    control.StartCapture();
    sink.WaitUntilFirstEntered();
    const HBMPFifoPtr fifo = control.capturer->GetSettings().fifo;
    ASSERT_TRUE(logtest::WaitFor([&] { return fifo->GetCount() >= 5; }, 30s));
    control.Shutdown();  // a budget of some 600 ms against 3 s for the first frame

    const CaptureLosses& losses = control.losses;
    EXPECT_GE(losses.droppedAtStop, 5u);
    EXPECT_EQ(losses.notWritten + losses.notQueued, 0u);
    // Every frame produced was either written or dropped.
    EXPECT_EQ(losses.droppedAtStop + sink.GetFramesWritten(), losses.frames);
    const std::vector<std::string> told = DescribeCaptureLosses(losses);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(std::to_string(losses.droppedAtStop) + " of the " + std::to_string(losses.frames) +
                           " frames captured are not in the video"),
              std::string::npos)
        << told[0];
    EXPECT_NE(told[0].find("not encoded in time when the show ended"), std::string::npos) << told[0];
}

TEST(CaptureLossesText, MissingFramesAlwaysRepeatsOnlyAboveOneInFifty)
{
    struct Case {
        CaptureLosses losses;
        std::vector<std::string> parts;  // expected in the told lines, in order; empty: nothing told
    };
    const Case cases[] = {
        {{1000, 0, 0, 0, 0}, {}},
        {{1000, 0, 0, 0, 20}, {}},  // a busy machine's few late ticks
        {{1000, 0, 0, 0, 21}, {"could not keep up", "21 of its 1000 frames repeat"}},
        {{1000, 3, 0, 0, 0}, {"3 of the 1000 frames captured are not in the video (3 not encoded in time"}},
        {{1000, 2, 1, 4, 0}, {"7 of the 1000", "2 not encoded in time", "1 refused by the encoder", "4 found no memory"}},
        {{100, 0, 1, 0, 50}, {"1 of the 100", "50 of its 100 frames repeat"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> told = DescribeCaptureLosses(c.losses);
        std::string all;
        for (const std::string& line : told)
            all += line + "\n";
        EXPECT_EQ(told.empty(), c.parts.empty()) << all;
        size_t at = 0;
        for (const std::string& part : c.parts) {
            const size_t found = all.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << " in " << all;
            if (found != std::string::npos)
                at = found;
        }
    }
}

TEST_F(CaptureTest, SetupRefusesAWindowThatHasGone)
{
    auto window = std::make_shared<ScriptedWindow>();
    window->gone = true;
    RecordingSink sink;
    CaptureControl control;
    EXPECT_EQ(control.Setup(&sink, window, 25, platform::kCaptureBlit), E_FAIL);
    EXPECT_FALSE(control.setUp);
    EXPECT_EQ(control.drain, nullptr);
}
