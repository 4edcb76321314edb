// The manual conversion's own parts with scripted doubles: the link to the
// user's controls (mode and thread, the preview pictures from the current
// capturer) and the narration recording through a scripted sound input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/ManualControlImpl.h"
#include "engine/NarrationRecorder.h"
#include "engine/WndCapturer.h"
#include "support/LogTestSupport.h"

namespace {

namespace fs = std::filesystem;

class RecordingHandler : public CManualControlHandler {
public:
    explicit RecordingHandler(bool wantsPreview = true) : m_wantsPreview(wantsPreview) {}
    void SetManualThread(platform::ThreadId thread) override { Add("thread " + std::to_string(thread)); }
    void OnManualMode(int manual) override { Add("mode " + std::to_string(manual)); }
    void OnPreviewFrame(const platform::Bitmap& frame) override
    {
        std::lock_guard lock(m_lock);
        m_frames.push_back(frame.pixels.empty() ? -1 : frame.pixels[0]);
    }
    bool WantsPreviewFrames() const override { return m_wantsPreview; }

    std::vector<std::string> Calls()
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    std::vector<int> Frames()
    {
        std::lock_guard lock(m_lock);
        return m_frames;
    }

private:
    void Add(const std::string& call)
    {
        std::lock_guard lock(m_lock);
        m_calls.push_back(call);
    }
    const bool m_wantsPreview;
    std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<int> m_frames;
};

// Numbered pictures: the first byte of grab n is n.
class CountingWindow : public platform::CCaptureWindow {
public:
    std::optional<platform::CaptureSize> GetClientSize() override { return platform::CaptureSize{4, 2}; }
    platform::GrabResult Grab(int, int, int, int width, int height, platform::Bitmap& out,
                              platform::GrabDetail&) override
    {
        out = platform::Bitmap(width, height);
        out.pixels[0] = static_cast<uint8_t>(++grabs);
        return platform::GrabResult::Ok;
    }
    bool IsCompositionEnabled() override { return false; }
    uint32_t GetId() const override { return 7; }
    std::atomic<int> grabs{0};
};

std::unique_ptr<CWndCapturer> MakeCapturer(std::shared_ptr<CountingWindow> window)
{
    CaptureSettings settings;
    settings.window = std::move(window);
    settings.fifo = std::make_shared<CHBMPFifo>();
    settings.right = 4;
    settings.bottom = 2;
    return std::make_unique<CWndCapturer>(settings);
}

TEST(ManualControlTest, ModeChangesTellTheThreadFirst)
{
    RecordingHandler handler;
    CManualControlImpl control(&handler, nullptr);
    control.EnterManualMode(true, 42);
    control.EnterManualMode(false, 42);
    EXPECT_EQ(handler.Calls(), (std::vector<std::string>{"thread 42", "mode 1", "thread 42", "mode 0"}));

    // Without a handler nothing is called and nothing breaks.
    CManualControlImpl alone(nullptr, nullptr);
    alone.EnterManualMode(true, 1);
    EXPECT_FALSE(alone.StartPreview());
}

TEST(ManualControlTest, PreviewFollowsTheCurrentCapturerAndKeepsTheLatestPicture)
{
    RecordingHandler handler;
    std::unique_ptr<CWndCapturer> capturer;  // none yet, as before the capture is set up
    CManualControlImpl control(&handler, &capturer);
    EXPECT_FALSE(control.GrabPreview());
    EXPECT_TRUE(handler.Frames().empty());

    auto window = std::make_shared<CountingWindow>();
    capturer = MakeCapturer(window);
    ASSERT_TRUE(control.GrabPreview());
    ASSERT_TRUE(control.GrabPreview());
    EXPECT_EQ(handler.Frames(), (std::vector<int>{1, 2}));
    ASSERT_TRUE(control.GetPreviewFrame());
    EXPECT_EQ(control.GetPreviewFrame()->pixels[0], 2);

    // The timer keeps the pictures coming until it is stopped.
    ASSERT_TRUE(control.StartPreview());
    EXPECT_TRUE(logtest::WaitFor([&] { return handler.Frames().size() >= 5; }));
    control.StopPreview();
    EXPECT_FALSE(control.IsPreviewRunning());
    const size_t shown = handler.Frames().size();
    const int grabs = window->grabs.load();
    EXPECT_EQ(static_cast<int>(shown), grabs);
    EXPECT_EQ(control.GetPreviewFrame()->pixels[0], grabs);

    // The capturer gone: the preview shows nothing more.
    capturer.reset();
    EXPECT_FALSE(control.GrabPreview());
    EXPECT_EQ(handler.Frames().size(), shown);
}

TEST(ManualControlTest, NoPreviewTimerForAReceiverWithoutPreview)
{
    RecordingHandler terminal(false);
    std::unique_ptr<CWndCapturer> capturer = MakeCapturer(std::make_shared<CountingWindow>());
    CManualControlImpl control(&terminal, &capturer);
    EXPECT_FALSE(control.StartPreview());
    EXPECT_FALSE(control.IsPreviewRunning());
}

// A sound input that writes a file when opened and records how it was stopped.
struct ScriptedInput {
    std::string failure;              // non-empty: opening fails with it
    bool saveFails = false;
    std::vector<std::string> opened;  // paths
    std::vector<uint32_t> stoppedAt;  // first-sample ticks

    platform::SoundRecordingOpener Opener()
    {
        return [this](const std::string& path, std::string& error) -> std::unique_ptr<platform::CAbstractSoundRecording> {
            opened.push_back(path);
            if (!failure.empty()) {
                error = failure;
                return nullptr;
            }
            std::ofstream(path) << "RIFF";
            return std::make_unique<Recording>(*this);
        };
    }

    struct Recording : platform::CAbstractSoundRecording {
        explicit Recording(ScriptedInput& input) : m_input(input) {}
        bool Stop(uint32_t tick, std::string& error) override
        {
            m_input.stoppedAt.push_back(tick);
            if (m_input.saveFails)
                error = "disk full";
            return !m_input.saveFails;
        }
        ScriptedInput& m_input;
    };
};

class NarrationTest : public logtest::LogFixture {
protected:
    std::string Folder() const { return dir.string() + "/"; }
};

TEST_F(NarrationTest, RecordedFileIsKeptAndItsStartAlignedToTheCapture)
{
    ScriptedInput input;
    NarrationRecorder recorder;
    const std::string path = MakeNarrationPath(Folder(), 1000);
    EXPECT_EQ(path, Folder() + "1000.nar");
    ASSERT_EQ(StartNarration(recorder, input.Opener(), path), S_OK);
    EXPECT_TRUE(recorder.IsRecording());
    // The name is taken now: the next one is another.
    EXPECT_EQ(MakeNarrationPath(Folder(), 1000), Folder() + "1001.nar");

    EXPECT_EQ(StopNarration(recorder, 123456), path);
    EXPECT_EQ(input.stoppedAt, std::vector<uint32_t>{123456});
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_TRUE(fs::exists(path));
    // Stopping again does nothing.
    EXPECT_EQ(StopNarration(recorder, 1), "");
    EXPECT_EQ(input.stoppedAt.size(), 1u);
}

TEST_F(NarrationTest, InputThatCannotBeOpenedOrSavedLeavesNoNarration)
{
    OpenLog(logPath);
    {
        ScriptedInput input;
        input.failure = "Connection refused";
        NarrationRecorder recorder;
        const std::string path = Folder() + "1.nar";
        EXPECT_EQ(StartNarration(recorder, input.Opener(), path), E_FAIL);
        EXPECT_FALSE(recorder.IsRecording());
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(StartNarration(recorder, {}, path), E_FAIL);  // no input at all
    }
    {
        ScriptedInput input;
        input.saveFails = true;
        NarrationRecorder recorder;
        const std::string path = Folder() + "2.nar";
        ASSERT_EQ(StartNarration(recorder, input.Opener(), path), S_OK);
        EXPECT_EQ(StopNarration(recorder, 5), "");
        EXPECT_FALSE(fs::exists(path));
    }
    {
        // A recording nobody stopped (the conversion went away) leaves nothing.
        ScriptedInput input;
        const std::string path = Folder() + "3.nar";
        {
            NarrationRecorder recorder;
            ASSERT_EQ(StartNarration(recorder, input.Opener(), path), S_OK);
        }
        EXPECT_FALSE(fs::exists(path));
    }
    CloseLog();
    const std::string log = logtest::ReadLog(logPath).text;
    EXPECT_NE(log.find("Could not record the narration: Connection refused"), std::string::npos) << log;
    EXPECT_NE(log.find("Could not save the narration"), std::string::npos) << log;
}

} // namespace
