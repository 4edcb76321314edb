// The manual conversion on the real office (its private Xvfb), the real
// capture and FFmpeg, and a private PulseAudio daemon whose default source is
// the monitor of a null sink the test plays into: Start/Next/Finish posted as
// the conversion window posts them decide the video's slide changes and its
// end; the narration recorded meanwhile is heard in the video where it was
// spoken; a cancel while the show waits for Start leaves nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VelmoraLib/include/PPTInfo.h"
#include "VelmoraLib/include/Presentation.h"
#include "engine/DefaultServices.h"
#include "engine/RunBuilder.h"
#include "engine/RunTestSupport.h"
#include "engine/TotalConversion.h"
#include "formats/VideoFormat.h"
#include "platform/Ticks.h"
#include "progress/ManualControlHandler.h"
#include "platform/Utf.h"
#include "office/Office.h"
#include "pulse/PulseConnection.h"
#include "pulse/PulseDaemon.h"
#include "pulse/PulseRecorder.h"
#include "pulse/SourceRecording.h"
#include "support/Shell.h"
#include "support/LogTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kDeck = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/manual.fodp";
constexpr int kWidth = 320, kHeight = 240;
constexpr double kFps = 25;
constexpr int kToneHz = 1000;

using test_support::Quote;

// The private sound server with a microphone of the test's own: a pipe source
// "mic" (the default source) that the test feeds in real time, a little at a
// time as the clock goes on, so that every sample reaches the server at its
// own moment, as from a microphone. Mostly silence; the tone when asked. A
// listener of the test keeps the source reading all the time, so that no
// stale samples wait in the pipe for the next recording.
class SoundWorld {
public:
    void Start(const fs::path& folder)
    {
        std::string error;
        ASSERT_TRUE(m_daemon.Start((folder / "pulse").string(), 20000, error)) << error;
        ASSERT_TRUE(m_connection.Connect(m_daemon.ServerString(), 10000, error)) << error;
        const std::string fifo = (folder / "mic.fifo").string();
        ASSERT_TRUE(m_connection.LoadModule("module-pipe-source",
                                            "source_name=mic file=" + fifo + " format=s16le rate=44100 channels=2",
                                            error))
            << error;
        ASSERT_EQ(std::system(("pactl --server=" + Quote(m_daemon.ServerString()) +
                               " set-default-source mic >/dev/null 2>&1")
                                  .c_str()),
                  0);
        ASSERT_TRUE(m_listener.Start("mic", [](uint32_t) { return std::string("/dev/null"); }, error)) << error;
        m_fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_fd, 0);
        m_writer = std::thread([this] { Feed(); });
    }
    void Stop()
    {
        m_stop = true;
        if (m_writer.joinable())
            m_writer.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_listener.Stop();
        m_connection.Disconnect();
        m_daemon.Stop();
    }
    std::string Server() const { return m_daemon.ServerString(); }

    // Sends 0.6 s of tone from now on; returns the tick its first sample is
    // "spoken" at.
    uint32_t SpeakTone()
    {
        const int64_t at = m_written.load() + 441;  // the next 10 ms block
        m_toneFrom.store(at);
        return m_startTick + static_cast<uint32_t>(at * 1000 / 44100);
    }
    bool ToneSpoken() const
    {
        const int64_t from = m_toneFrom.load();
        return from >= 0 && m_written.load() > from + kToneFrames;
    }

private:
    static constexpr int64_t kToneFrames = 44100 * 6 / 10;

    void Feed()
    {
        m_startTick = platform::GetTickCount();
        const auto start = std::chrono::steady_clock::now();
        std::vector<int16_t> block;
        while (!m_stop) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start);
            const int64_t due = elapsed.count() * 44100 / 1000000;
            const int64_t from = m_written.load();
            if (due > from) {
                const int64_t toneFrom = m_toneFrom.load();
                block.assign(static_cast<size_t>(due - from) * 2, 0);
                for (int64_t k = from; k < due; ++k) {
                    if (toneFrom < 0 || k < toneFrom || k >= toneFrom + kToneFrames)
                        continue;
                    const auto v = static_cast<int16_t>(16000 * std::sin(2 * M_PI * kToneHz * (k - toneFrom) / 44100.0));
                    block[static_cast<size_t>(k - from) * 2] = block[static_cast<size_t>(k - from) * 2 + 1] = v;
                }
                // What the pipe cannot take now is lost, as a microphone's
                // sound is when nobody listens.
                (void)!::write(m_fd, block.data(), block.size() * 2);
                m_written.store(due);
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    pulse::CPulseDaemon m_daemon;
    pulse::CPulseConnection m_connection;
    pulse::CPulseRecorder m_listener{m_connection};
    int m_fd = -1;
    std::thread m_writer;
    std::atomic<bool> m_stop{false};
    uint32_t m_startTick = 0;
    std::atomic<int64_t> m_written{0};
    std::atomic<int64_t> m_toneFrom{-1};
};

// The program-wide things of this test program: scratch folder, log, office
// profile cache, the sound server; the office ends with it.
class ManualEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        s_scratch = fs::temp_directory_path() / ("korvane-manual-it-" + std::to_string(getpid()));
        fs::create_directories(s_scratch);
        setenv("TMPDIR", s_scratch.c_str(), 1);
        setenv("XDG_CACHE_HOME", (std::string(KORVANE_BINARY_DIR) + "/office-test-cache").c_str(), 1);
        SetPowerPointMessageBox([](const std::string&) {});
        office::FitDisplayTo(kWidth, kHeight);
        OpenLog((s_scratch / "log.txt").string());
        s_sound.Start(s_scratch);
    }
    void TearDown() override
    {
        CloseLog();
        office::ShutdownOffice();
        s_sound.Stop();
        std::error_code ec;
        fs::remove_all(s_scratch, ec);
    }
    static fs::path s_scratch;
    static SoundWorld s_sound;
};
fs::path ManualEnvironment::s_scratch;
SoundWorld ManualEnvironment::s_sound;
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new ManualEnvironment);

std::string ReadLog()
{
    std::ifstream in(ManualEnvironment::s_scratch / "log.txt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return platform::Utf16ToUtf8(units);
}

// The number after the last occurrence of label in the log.
std::optional<uint32_t> LastNumberAfter(const std::string& log, const std::string& label)
{
    const size_t at = log.rfind(label);
    if (at == std::string::npos)
        return std::nullopt;
    return static_cast<uint32_t>(std::strtoll(log.c_str() + at + label.size(), nullptr, 10));
}

// Ticks of the office's slide-change events, in order.
std::vector<uint32_t> SlideEventTicks(const std::string& log)
{
    std::vector<uint32_t> ticks;
    const std::string label = "SlideShowNextSlide: ";
    for (size_t at = log.find(label); at != std::string::npos; at = log.find(label, at + 1))
        ticks.push_back(static_cast<uint32_t>(std::strtoll(log.c_str() + at + label.size(), nullptr, 10)));
    return ticks;
}

// The presenter's side: the thread to post to and the mode.
class Presenter : public CManualControlHandler {
public:
    void SetManualThread(platform::ThreadId thread) override { m_thread.store(thread); }
    void OnManualMode(int manual) override
    {
        std::lock_guard lock(m_lock);
        m_modes.push_back(manual);
        m_cv.notify_all();
    }
    void OnPreviewFrame(const platform::Bitmap& frame) override
    {
        if (!frame.IsEmpty())
            ++m_previews;
    }
    bool WaitForMode(int manual, std::chrono::seconds timeout)
    {
        std::unique_lock lock(m_lock);
        return m_cv.wait_for(lock, timeout, [&] { return !m_modes.empty() && m_modes.back() == manual; });
    }
    // Posts message and returns the tick just before.
    uint32_t Post(uint32_t message)
    {
        const uint32_t tick = platform::GetTickCount();
        EXPECT_TRUE(platform::PostThreadMessage(m_thread.load(), message, 0, 0));
        return tick;
    }
    std::vector<int> Modes()
    {
        std::lock_guard lock(m_lock);
        return m_modes;
    }
    int Previews() const { return m_previews.load(); }

private:
    std::atomic<platform::ThreadId> m_thread{0};
    std::atomic<int> m_previews{0};
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<int> m_modes;
};

// Frames of a video as packed R,G,B.
std::vector<std::string> DecodeFrames(const std::string& video)
{
    const std::string raw =
        test_support::RunCommand("ffmpeg -v error -i " + Quote(video) + " -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const size_t size = static_cast<size_t>(kWidth) * kHeight * 3;
    std::vector<std::string> frames;
    for (size_t at = 0; at + size <= raw.size(); at += size)
        frames.push_back(raw.substr(at, size));
    return frames;
}

char ColourAtCentre(const std::string& frame)
{
    const size_t i = (static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2) * 3;
    const int r = static_cast<unsigned char>(frame[i]), g = static_cast<unsigned char>(frame[i + 1]),
              b = static_cast<unsigned char>(frame[i + 2]);
    if (r > 200 && g < 60 && b < 60)
        return 'R';
    if (g > 200 && r < 60 && b < 60)
        return 'G';
    if (b > 200 && r < 60 && g < 60)
        return 'B';
    return '?';
}

// Index of the first frame of the colour, -1 when none.
int FirstFrameOf(const std::vector<std::string>& frames, char colour)
{
    for (size_t i = 0; i < frames.size(); ++i)
        if (ColourAtCentre(frames[i]) == colour)
            return static_cast<int>(i);
    return -1;
}

// Mono 16-bit samples of a file's sound at 8 kHz.
std::vector<int16_t> DecodeSound(const std::string& file)
{
    const std::string raw = test_support::RunCommand("ffmpeg -v error -i " + Quote(file) +
                                                     " -vn -ac 1 -ar 8000 -f s16le - 2>/dev/null");
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Milliseconds from the start to the first 10 ms that are loud; -1 when none.
int FirstLoudMs(const std::vector<int16_t>& samples, int rate)
{
    const size_t block = static_cast<size_t>(rate / 100);
    for (size_t at = 0; at + block <= samples.size(); at += block) {
        double sum = 0;
        for (size_t i = at; i < at + block; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        if (std::sqrt(sum / static_cast<double>(block)) > 3000)
            return static_cast<int>(at * 1000 / static_cast<size_t>(rate));
    }
    return -1;
}

class ManualConversionIt : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = ManualEnvironment::s_scratch / info->name();
        fs::create_directories(m_root / "out");
        CVideoSettings catalogue;
        catalogue.BuildCatalogue();
        m_format = catalogue.FindFormat(FORMAT_MP4)->Clone();
        m_format->VideoWidth = kWidth;
        m_format->VideoHeight = kHeight;
        m_format->FrameRate = kFps;
    }

    void Start(bool narration)
    {
        m_logStart = ReadLog().size();
        auto info = std::make_unique<CPPTInfo>();
        info->Path = kDeck;
        info->Name = "manual";
        info->SlideCount = 3;
        info->Settings.TimingMode = 1;
        info->Settings.RecordNarration = narration ? 1 : 0;
        info->Settings.OverwriteOutputFile = 1;
        info->Settings.MusicFiles.clear();
        m_list.Add(std::move(info));

        RunRequest request;
        request.services = DefaultConversionServices();
        request.services.narrationInput = pulse::SourceRecordingOpener(ManualEnvironment::s_sound.Server());
        request.format = m_format.get();
        request.outputFolder = (m_root / "out").string() + "/";
        request.workFolder = (m_root / "work").string();
        request.presentations = &m_list;
        request.progress = &m_progress;
        request.manualControl = &m_presenter;
        request.tasks = &m_tasks;
        m_run = CTotalConversion::Start(BuildRun(request).params);
        ASSERT_TRUE(m_run);
        ASSERT_TRUE(m_presenter.WaitForMode(1, 240s)) << ReadLog();
    }

    HRESULT WaitForResult()
    {
        EXPECT_TRUE(m_tasks.WaitForEnd(300s)) << ReadLog();
        m_run->Wait();
        m_run.reset();
        for (const auto& e : m_tasks.Events())
            if (e.kind == 'C')
                return static_cast<HRESULT>(e.value);
        return E_UNEXPECTED;
    }

    std::vector<fs::path> FilesIn(const fs::path& folder)
    {
        std::vector<fs::path> files;
        if (fs::exists(folder))
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        return files;
    }

    // The log of this test's conversion.
    std::string Log() const { return ReadLog().substr(m_logStart); }

    size_t m_logStart = 0;
    fs::path m_root;
    std::unique_ptr<CBaseVideoFormat> m_format;
    CPPTInfoArray m_list;
    runtest::RecordingProgress m_progress;
    runtest::RecordingTaskHandler m_tasks;
    Presenter m_presenter;
    std::unique_ptr<CTotalConversion> m_run;
};

TEST_F(ManualConversionIt, NextTimesMakeTheSlideChangesAndTheNarrationIsHeardWhereItWasSpoken)
{
    SoundWorld& sound = ManualEnvironment::s_sound;
    ASSERT_NO_FATAL_FAILURE(Start(true));
    // The show waits: nothing moves before Start.
    std::this_thread::sleep_for(1s);
    m_presenter.Post(WM_MANUAL_START);
    std::this_thread::sleep_for(1500ms);
    const uint32_t toGreen = m_presenter.Post(WM_MANUAL_NEXT);
    std::this_thread::sleep_for(700ms);
    const uint32_t spoken = sound.SpeakTone();
    ASSERT_TRUE(logtest::WaitFor([&] { return sound.ToneSpoken(); }, 10s));
    std::this_thread::sleep_for(1s);
    const uint32_t toBlue = m_presenter.Post(WM_MANUAL_NEXT);
    std::this_thread::sleep_for(1500ms);
    // Past the last slide: the capture ends by itself.
    m_presenter.Post(WM_MANUAL_NEXT);
    ASSERT_EQ(WaitForResult(), S_OK) << ReadLog();

    const std::string log = Log();
    EXPECT_NE(log.find("OnNext"), std::string::npos);
    EXPECT_NE(log.find("Recording narration into"), std::string::npos) << log;
    const auto startTick = LastNumberAfter(log, "Start tick is ");
    ASSERT_TRUE(startTick) << log;
    const std::vector<uint32_t> events = SlideEventTicks(log);
    auto eventAfter = [&](uint32_t tick) -> uint32_t {
        for (uint32_t e : events)
            if (static_cast<int32_t>(e - tick) >= 0)
                return e;
        return 0;
    };

    const std::string video = (m_root / "out" / "manual.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << log;
    const std::vector<std::string> frames = DecodeFrames(video);
    ASSERT_GT(frames.size(), 50u);
    EXPECT_EQ(ColourAtCentre(frames[2]), 'R');
    // Each change lies between the Next that asked for it and the office's
    // event for the new slide, give or take two frames.
    const struct {
        char colour;
        uint32_t next;
    } changes[] = {{'G', toGreen}, {'B', toBlue}};
    for (const auto& c : changes) {
        SCOPED_TRACE(c.colour);
        const uint32_t event = eventAfter(c.next);
        ASSERT_NE(event, 0u) << log;
        EXPECT_LT(event - c.next, 1000u) << "the office took long to change the slide";
        const double earliest = static_cast<int32_t>(c.next - *startTick) * kFps / 1000.0 - 2;
        const double latest = static_cast<int32_t>(event - *startTick) * kFps / 1000.0 + 2;
        const int frame = FirstFrameOf(frames, c.colour);
        EXPECT_GE(frame, earliest);
        EXPECT_LE(frame, latest);
    }
    // The video ends with the last slide (the blank slide after it is not captured).
    EXPECT_EQ(ColourAtCentre(frames[frames.size() - 2]), 'B');

    // The tone: spoken at a known tick, heard in the video at that moment of
    // the capture.
    const int64_t spokenAt = static_cast<int32_t>(spoken - *startTick);
    const std::vector<int16_t> track = DecodeSound(video);
    ASSERT_FALSE(track.empty()) << "the video has no sound";
    const int inVideo = FirstLoudMs(track, 8000);
    ASSERT_GE(inVideo, 0) << "the narration is not heard in the video";
    EXPECT_NEAR(inVideo, spokenAt, 150) << "tone in the video vs when it was spoken";
    // Nothing of the narration is left in the work folder.
    for (const fs::path& file : FilesIn(m_root / "work"))
        EXPECT_NE(file.extension(), ".nar") << file;
}

TEST_F(ManualConversionIt, FinishBeforeTheLastSlideEndsTheVideoThere)
{
    ASSERT_NO_FATAL_FAILURE(Start(false));
    m_presenter.Post(WM_MANUAL_START);
    std::this_thread::sleep_for(1500ms);
    m_presenter.Post(WM_MANUAL_NEXT);
    std::this_thread::sleep_for(1500ms);
    m_presenter.Post(WM_MANUAL_FINISH);
    ASSERT_EQ(WaitForResult(), S_OK) << ReadLog();
    EXPECT_EQ(m_presenter.Modes(), (std::vector<int>{1, 0}));

    const std::string video = (m_root / "out" / "manual.mp4").string();
    ASSERT_TRUE(fs::exists(video));
    const std::vector<std::string> frames = DecodeFrames(video);
    ASSERT_GT(frames.size(), 40u);
    EXPECT_EQ(ColourAtCentre(frames[2]), 'R');
    EXPECT_EQ(ColourAtCentre(frames.back()), 'G');
    EXPECT_EQ(FirstFrameOf(frames, 'B'), -1) << "the video went on past Finish";
    // Without narration no sound input was opened and no narration file made.
    const std::string log = Log();
    EXPECT_EQ(log.find("Recording narration into"), std::string::npos);
    for (const fs::path& file : FilesIn(m_root / "work"))
        EXPECT_NE(file.extension(), ".nar") << file;
}

TEST_F(ManualConversionIt, CancelWhileWaitingForStartAbortsAndLeavesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    const auto cancelled = std::chrono::steady_clock::now();
    m_progress.SetAbort();
    EXPECT_EQ(WaitForResult(), E_ABORT) << ReadLog();
    // The watchdog notices within its period; the bound here only keeps a
    // hanging conversion from passing.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, 30s);
    EXPECT_EQ(m_presenter.Modes(), (std::vector<int>{1, 0}));
    EXPECT_TRUE(FilesIn(m_root / "out").empty());
    const std::vector<fs::path> left = FilesIn(m_root / "work");
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace
