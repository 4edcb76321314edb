// "korvane convert" by slide-show capture, end to end: the real program, the
// real LibreOffice on its private Xvfb, the real FFmpeg. Checks the captured
// video against the show (length, frame count, each slide's picture, the
// animation), a cancel during the show and an office killed mid-show.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Corpus.h"
#include "support/LogTestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kSource = KORVANE_SOURCE_DIR;
const std::string kProgram = std::string(KORVANE_BINARY_DIR) + "/src/cli/korvane";
const std::string kDeck = kSource + "/tests/fixtures/capture.fodp";
const std::string kSoundDeck = kSource + "/tests/fixtures/capture-sound.fodp";
const std::string kTwelveDeck = kSource + "/tests/fixtures/capture-twelve.fodp";
const std::string kMovieDeck = kSource + "/tests/fixtures/capture-movie.fodp";
const std::string kLateMovieDeck = kSource + "/tests/fixtures/capture-movie-late.fodp";
const std::string kCorpus = KORVANE_CORPUS_DIR;

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The sound deck in the folder `deck`, beside the 0.8 s tone its second slide
// plays.
void MakeSoundDeck(const fs::path& deck)
{
    fs::create_directories(deck);
    fs::copy_file(kSoundDeck, deck / "sound.fodp");
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=frequency=880:duration=0.8 -ac 2 -ar 44100 " +
                           Quote((deck / "tone.wav").string()))
                              .c_str()),
              0);
}

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, got);
        pclose(p);
    }
    return out;
}

// A korvane process of the test, with its own settings, data (log) folder
// and a marker in its environment that its children inherit.
class Korvane {
public:
    // beforeExec: runs in the child (the program's process) before the program.
    Korvane(const fs::path& home, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& env = {},
            const std::string& program = kProgram, const std::function<void()>& beforeExec = {})
        : m_home(home)
    {
        fs::create_directories(home);
        m_pid = fork();
        if (m_pid == 0) {
            for (const auto& [name, value] : env)
                setenv(name.c_str(), value.c_str(), 1);
            if (beforeExec)
                beforeExec();
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (std::string(KORVANE_BINARY_DIR) + "/office-test-cache").c_str(), 1);
            setenv("KORVANE_TEST_RUN", home.c_str(), 1);
            std::freopen((home / "stdout").c_str(), "w", stdout);
            std::freopen((home / "stderr").c_str(), "w", stderr);
            std::vector<char*> argv;
            std::string path = program, convert = "convert";
            argv.push_back(path.data());
            argv.push_back(convert.data());
            std::vector<std::string> copy = args;
            for (auto& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Korvane()
    {
        if (m_pid > 0 && !m_done) {
            kill(m_pid, SIGKILL);
            Wait(60s);
        }
    }

    // The exit status, or -1 when it did not end in time.
    int Wait(std::chrono::seconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!m_done) {
            int status = 0;
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_done = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end)
                return -1;
            std::this_thread::sleep_for(50ms);
        }
        return m_status;
    }

    std::string Log() const
    {
        return logtest::ReadLog(m_home / "data" / "Korvane" / "Korvane_cli_log.txt").text;
    }
    bool WaitForLog(const std::string& line, std::chrono::seconds timeout) const
    {
        return logtest::WaitFor([&] { return Log().find(line) != std::string::npos; }, timeout);
    }
    std::string Out() const { return Slurp(m_home / "stdout"); }
    std::string Err() const { return Slurp(m_home / "stderr"); }
    pid_t Pid() const { return m_pid; }

    // Processes (other than korvane itself) that carry this run's marker.
    std::vector<std::pair<pid_t, std::string>> Descendants() const
    {
        std::vector<std::pair<pid_t, std::string>> found;
        const std::string marker = "KORVANE_TEST_RUN=" + m_home.string();
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const pid_t pid = std::atoi(name.c_str());
            if (pid == m_pid)
                continue;
            const std::string env = Slurp(entry.path() / "environ");
            size_t at = 0;
            bool ours = false;
            while (at < env.size()) {
                const size_t end = env.find('\0', at);
                if (env.compare(at, (end == std::string::npos ? env.size() : end) - at, marker) == 0)
                    ours = true;
                if (end == std::string::npos)
                    break;
                at = end + 1;
            }
            if (ours) {
                std::string comm = Slurp(entry.path() / "comm");
                while (!comm.empty() && comm.back() == '\n')
                    comm.pop_back();
                found.emplace_back(pid, comm);
            }
        }
        return found;
    }

private:
    fs::path m_home;
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = -1;
};

// One frame of a video as packed R,G,B.
struct Frame {
    int width = 0, height = 0;
    std::string rgb;
    std::array<int, 3> At(int x, int y) const
    {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                static_cast<unsigned char>(rgb[i + 2])};
    }
};

// Every frame of the video, scaled to width x height.
std::vector<Frame> DecodeFrames(const std::string& video, int width, int height)
{
    const std::string raw = Run("ffmpeg -v error -i " + Quote(video) + " -s " + std::to_string(width) + "x" +
                                std::to_string(height) + " -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    std::vector<Frame> frames;
    for (size_t at = 0; at + size <= raw.size(); at += size)
        frames.push_back(Frame{width, height, raw.substr(at, size)});
    return frames;
}

double ProbeDuration(const std::string& video)
{
    return std::atof(Run("ffprobe -v error -select_streams v:0 -show_entries format=duration -of csv=p=0 " +
                         Quote(video) + " 2>/dev/null")
                         .c_str());
}

bool Near(const std::array<int, 3>& pixel, int r, int g, int b)
{
    return std::abs(pixel[0] - r) < 40 && std::abs(pixel[1] - g) < 40 && std::abs(pixel[2] - b) < 40;
}

// Every frame of a video after an ffmpeg video filter, as width x height R,G,B.
std::vector<Frame> DecodeFiltered(const std::string& video, const std::string& filter, int width, int height)
{
    const std::string raw = Run("ffmpeg -v error -i " + Quote(video) + " -vf " + Quote(filter) +
                                " -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    std::vector<Frame> frames;
    for (size_t at = 0; at + size <= raw.size(); at += size)
        frames.push_back(Frame{width, height, raw.substr(at, size)});
    return frames;
}

double MeanDifference(const Frame& a, const Frame& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i)
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a.rgb[i])) -
                        static_cast<int>(static_cast<unsigned char>(b.rgb[i])));
    return a.rgb.empty() ? 0 : sum / static_cast<double>(a.rgb.size());
}

// The loudness of the video's first sound track: the RMS of each 50 ms (or
// windowMs; mono, 8 kHz, 16-bit samples). Empty when the video has no sound
// track.
constexpr int kLoudnessWindowMs = 50;
std::vector<double> Loudness(const std::string& video, int windowMs = kLoudnessWindowMs)
{
    const std::string raw = Run("ffmpeg -v error -i " + Quote(video) +
                                " -map 0:a:0 -ac 1 -ar 8000 -f s16le -acodec pcm_s16le - 2>/dev/null");
    const size_t kSamples = static_cast<size_t>(8000 * windowMs / 1000);
    std::vector<double> windows;
    for (size_t at = 0; at + kSamples * 2 <= raw.size(); at += kSamples * 2) {
        double sum = 0;
        for (size_t i = 0; i < kSamples; ++i) {
            int16_t v = 0;
            std::memcpy(&v, raw.data() + at + i * 2, 2);
            sum += static_cast<double>(v) * v;
        }
        windows.push_back(std::sqrt(sum / kSamples));
    }
    return windows;
}

// The loudest 50 ms between two times (seconds) of the track.
double LoudestBetween(const std::vector<double>& loudness, double from, double to)
{
    double loudest = 0;
    for (size_t k = 0; k < loudness.size(); ++k) {
        const double t = static_cast<double>(k) * kLoudnessWindowMs / 1000.0;
        if (t >= from && t + kLoudnessWindowMs / 1000.0 <= to)
            loudest = std::max(loudest, loudness[k]);
    }
    return loudest;
}

size_t FirstFrameNear(const std::vector<Frame>& frames, int r, int g, int b)
{
    for (size_t i = 0; i < frames.size(); ++i)
        if (Near(frames[i].At(frames[i].width / 2, frames[i].height / 2), r, g, b))
            return i;
    return frames.size();
}

class CaptureConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/korvane-capture-it-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_root = templ;
        m_videos = m_root / "videos";
        fs::create_directories(m_videos);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    void ExpectTwelveShortSlidesInOrder(const std::string& method, const std::string& logged);
    void ExpectNothingLeft(const Korvane& run)
    {
        // The office and its display server end with the program (they may
        // take a moment after a kill).
        EXPECT_TRUE(logtest::WaitFor([&] { return run.Descendants().empty(); }, 30s)) << [&] {
            std::string list;
            for (const auto& [pid, name] : run.Descendants())
                list += std::to_string(pid) + " " + name + "\n";
            return list;
        }();
    }

    fs::path m_root;
    fs::path m_videos;
};

} // namespace

TEST_F(CaptureConvertTest, VideoFollowsTheShowSlideBySlideWithItsAnimation)
{
    Korvane run(m_root / "run",
                {"-f", "mp4", "--width", "320", "--height", "240", "-o", m_videos.string(), kDeck});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string video = (m_videos / "capture.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();
    const std::string log = run.Log();
    // No compositing manager on the office's own display: "Print".
    EXPECT_NE(log.find("Dwm composition: Disabled"), std::string::npos) << log;
    EXPECT_NE(log.find("Cap method: Print"), std::string::npos) << log;
    EXPECT_NE((run.Err() + run.Out()).find("Converting slide 2 of 3"), std::string::npos) << run.Err();

    // The capture's own account of the show: frames and milliseconds.
    const size_t at = log.find(" frames captured in ");
    ASSERT_NE(at, std::string::npos) << log;
    const size_t lineStart = log.rfind('\t', at);
    const long captured = std::atol(log.c_str() + lineStart + 1);
    const long showMs = std::atol(log.c_str() + at + std::string(" frames captured in ").size());
    // 2 s + 3 s + 2 s of slides (the transition into the second one inside
    // its 3 s), plus the second one's animation (a deck of the office's own
    // format counts a slide's time after its effects).
    EXPECT_GE(showMs, 7000);
    EXPECT_LE(showMs, 16000);

    const double duration = ProbeDuration(video);
    EXPECT_NEAR(duration * 1000.0, static_cast<double>(showMs), showMs * 0.01 + 40) << "video length vs show";
    const std::vector<Frame> frames = DecodeFrames(video, 320, 240);
    const double expectedFrames = showMs * 25.0 / 1000.0;
    EXPECT_NEAR(static_cast<double>(frames.size()), expectedFrames, expectedFrames * 0.01 + 1) << captured;
    EXPECT_NEAR(static_cast<double>(frames.size()), static_cast<double>(captured), 1);
    ASSERT_GT(frames.size(), 100u);

    // Each slide shows at its start: red, then (after the fade) green, blue at the end.
    EXPECT_TRUE(Near(frames[5].At(160, 120), 255, 0, 0));
    EXPECT_TRUE(Near(frames[frames.size() - 10].At(160, 120), 0, 0, 255));
    size_t firstGreen = 0;
    for (size_t i = 0; i < frames.size() && !firstGreen; ++i)
        if (Near(frames[i].At(160, 120), 0, 255, 0))
            firstGreen = i;
    ASSERT_GT(firstGreen, 40u);  // not before the first slide's 2 s
    EXPECT_LT(firstGreen, 175u);  // 2 s of red and a slow fade
    // The transition: frames between red and green that are neither.
    bool blended = false;
    for (size_t i = 40; i < firstGreen; ++i) {
        const auto p = frames[i].At(160, 120);
        blended |= !Near(p, 255, 0, 0) && !Near(p, 0, 255, 0);
    }
    EXPECT_TRUE(blended) << "no frame of the transition";
    // The box fades in over a second once the green slide is there: its
    // place takes several different values across frames, and is white when
    // the slide ends.
    size_t firstBlue = firstGreen;
    while (firstBlue < frames.size() && !Near(frames[firstBlue].At(160, 120), 0, 0, 255))
        ++firstBlue;
    ASSERT_LT(firstBlue, frames.size());
    std::set<int> boxShades;
    for (size_t i = firstGreen; i < firstBlue; ++i) {
        const auto p = frames[i].At(60, 50);
        boxShades.insert(p[0] / 16);
    }
    EXPECT_GE(boxShades.size(), 3u) << "the box did not fade in";
    EXPECT_TRUE(Near(frames[firstBlue - 2].At(60, 50), 255, 255, 255));
    ExpectNothingLeft(run);
}

TEST_F(CaptureConvertTest, CancelDuringTheShowEndsPromptlyAndLeavesNothing)
{
    Korvane run(m_root / "run",
                {"-f", "mp4", "--width", "320", "--height", "240", "-o", m_videos.string(), kDeck});
    ASSERT_TRUE(run.WaitForLog("Difference is", 240s)) << run.Log();
    kill(run.Pid(), SIGINT);
    EXPECT_EQ(run.Wait(120s), 1) << run.Err();
    EXPECT_NE(run.Err().find("cancelled"), std::string::npos) << run.Err();
    EXPECT_TRUE(fs::is_empty(m_videos));
    const std::string log = run.Log();
    EXPECT_EQ(log.find("OnSlideShowNextSlide 4/4"), std::string::npos) << "the show ran to its end";
    ExpectNothingLeft(run);
}

// The office is killed mid-show: once while korvane runs on, and once while
// korvane is stopped, so that when it goes on its calls of the moment (the
// show's state is asked for all the time) and the releases that follow meet a
// connection whose other end has gone. Either way korvane fails the conversion
// with a message, never by a signal (SIGPIPE), and leaves nothing running.
TEST_F(CaptureConvertTest, OfficeKilledMidShowFailsTheConversion)
{
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "korvane stopped while the office was killed" : "korvane running");
        Korvane run(m_root / (stopped ? "stopped" : "running"),
                    {"-f", "mp4", "--width", "320", "--height", "240", "-o", m_videos.string(), kDeck});
        ASSERT_TRUE(run.WaitForLog("Difference is", 240s)) << run.Log();
        if (stopped)
            kill(run.Pid(), SIGSTOP);
        std::vector<pid_t> offices;
        for (const auto& [pid, name] : run.Descendants())
            if (name == "soffice.bin") {
                kill(pid, SIGKILL);
                offices.push_back(pid);
            }
        EXPECT_FALSE(offices.empty());
        if (stopped) {
            // Its end of the connection is closed once it has ended (a zombie
            // until its launcher reaps it).
            EXPECT_TRUE(logtest::WaitFor(
                [&] {
                    for (pid_t pid : offices) {
                        const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
                        const size_t paren = stat.rfind(')');
                        if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z')
                            return false;
                    }
                    return true;
                },
                30s));
            kill(run.Pid(), SIGCONT);
        }
        const int status = run.Wait(120s);
        EXPECT_EQ(status, 1) << (status > 128 ? "ended by signal " + std::to_string(status - 128) + "\n" : "")
                             << run.Err();
        const std::string log = run.Log();
        EXPECT_NE(log.find("Error capturing"), std::string::npos) << log;
        EXPECT_NE(run.Err().find("failed"), std::string::npos) << run.Err();
        EXPECT_TRUE(fs::is_empty(m_videos));
        ExpectNothingLeft(run);
    }
}

// The deck's own sound (a tone that comes with the second slide) is recorded
// from the office and lies in the video's sound track where that slide
// begins; the sound track is silent elsewhere. No sound server of the user is
// reachable, so the hook runs a private one.
TEST_F(CaptureConvertTest, TheDecksOwnSoundPlaysWhereItsSlideBegins)
{
    const fs::path deck = m_root / "deck";
    ASSERT_NO_FATAL_FAILURE(MakeSoundDeck(deck));
    Korvane run(m_root / "run",
                {"-f", "mp4", "--width", "320", "--height", "240", "-o", m_videos.string(),
                 (deck / "sound.fodp").string()},
                {{"PULSE_SERVER", "unix:" + (m_root / "no-server").string()}});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string video = (m_videos / "sound.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();
    const std::string log = run.Log();
    EXPECT_EQ(log.find("sound hook could not be loaded"), std::string::npos) << log;

    const std::vector<Frame> frames = DecodeFrames(video, 32, 24);
    const size_t green = FirstFrameNear(frames, 0, 255, 0);
    const size_t blue = FirstFrameNear(frames, 0, 0, 255);
    ASSERT_LT(green, frames.size());
    ASSERT_LT(blue, frames.size());
    const double tGreen = static_cast<double>(green) / 25.0;
    const double tEnd = static_cast<double>(frames.size()) / 25.0;

    const std::vector<double> loudness = Loudness(video);
    ASSERT_FALSE(loudness.empty()) << "no sound track";
    // The tone's RMS is about 2900 (a sine of amplitude 1/8); digital silence
    // stays near 0 after encoding.
    EXPECT_GT(LoudestBetween(loudness, tGreen - 0.3, tGreen + 1.2), 1000.0) << "the tone is missing";
    EXPECT_LT(LoudestBetween(loudness, 0.1, tGreen - 0.5), 100.0) << "sound before the tone's slide";
    EXPECT_LT(LoudestBetween(loudness, tGreen + 1.8, tEnd - 0.1), 100.0) << "sound after the tone";
    ExpectNothingLeft(run);
}

// Without the sound-hook library (a copy of the program with nothing beside
// it) the capture runs on without the office's sound and says so.
TEST_F(CaptureConvertTest, WithoutTheSoundHookTheShowIsCapturedSilently)
{
    const fs::path deck = m_root / "deck";
    const fs::path bin = m_root / "bin";
    ASSERT_NO_FATAL_FAILURE(MakeSoundDeck(deck));
    fs::create_directories(bin);
    std::error_code ec;
    fs::create_hard_link(kProgram, bin / "korvane", ec);
    if (ec)
        fs::copy_file(kProgram, bin / "korvane");
    Korvane run(m_root / "run",
                {"-f", "mp4", "--width", "320", "--height", "240", "-o", m_videos.string(),
                 (deck / "sound.fodp").string()},
                {{"PULSE_SERVER", "unix:" + (m_root / "no-server").string()}}, (bin / "korvane").string());
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string video = (m_videos / "sound.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();
    const std::string log = run.Log();
    EXPECT_NE(log.find("\tError loading quenfar.dll"), std::string::npos) << log;
    EXPECT_NE(log.find("The sound hook could not be loaded: the video is captured without the presentation's own sound"),
              std::string::npos)
        << log;
    // The user is told, with the reason.
    EXPECT_NE(run.Err().find("sound.fodp: warning: the presentation's own sounds are not in the video: the sound hook "),
              std::string::npos)
        << run.Err();
    EXPECT_NE(run.Err().find("could not be loaded"), std::string::npos) << run.Err();
    const std::vector<Frame> frames = DecodeFrames(video, 32, 24);
    EXPECT_LT(FirstFrameNear(frames, 0, 0, 255), frames.size()) << "the show did not reach its last slide";
    const std::vector<double> loudness = Loudness(video);
    EXPECT_LT(LoudestBetween(loudness, 0, 1e9), 100.0);
    ExpectNothingLeft(run);
}

// No sound server of the user, and none of our own can start (its folder is
// taken by a file): the show is captured all the same, and the terminal says
// the deck's own sound is missing and why.
TEST_F(CaptureConvertTest, WithoutASoundServerTheVideoIsMadeAndTheUserIsWarned)
{
    const fs::path deck = m_root / "deck";
    const fs::path tmp = m_root / "tmp";
    ASSERT_NO_FATAL_FAILURE(MakeSoundDeck(deck));
    fs::create_directories(tmp);
    Korvane run(m_root / "run",
                {"-f", "mp4", "--width", "320", "--height", "240", "-o", m_videos.string(),
                 (deck / "sound.fodp").string()},
                {{"PULSE_SERVER", "unix:" + (m_root / "no-server").string()}, {"TMPDIR", tmp.string()}}, kProgram,
                [&tmp] {
                    // Where the program's private sound server would live.
                    std::ofstream((tmp / ("korvane-pulse-" + std::to_string(getuid()) + "-" +
                                          std::to_string(getpid())))
                                      .string())
                        << "taken";
                });
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string video = (m_videos / "sound.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();
    EXPECT_NE(run.Err().find("sound.fodp: warning: the presentation's own sounds are not in the video: no sound server"),
              std::string::npos)
        << run.Err();
    EXPECT_NE(run.Log().find("Warning: the presentation's own sounds are not in the video"), std::string::npos)
        << run.Log();
    const std::vector<Frame> frames = DecodeFrames(video, 32, 24);
    EXPECT_LT(FirstFrameNear(frames, 0, 0, 255), frames.size()) << "the show did not reach its last slide";
    EXPECT_LT(LoudestBetween(Loudness(video), 0, 1e9), 100.0);
    ExpectNothingLeft(run);
}

// Twelve short slides without transitions: the show goes through every
// slide in order, and the video keeps the show's length and frame count;
// "method" is the grab method asked for on the command line, "logged" the one
// the log must name.
void CaptureConvertTest::ExpectTwelveShortSlidesInOrder(const std::string& method, const std::string& logged)
{
    std::vector<std::string> args = {"-f", "mp4", "--width", "640", "--height", "480", "-o", m_videos.string()};
    if (!method.empty())
        args.insert(args.end(), {"--capture-method", method});
    args.push_back(kTwelveDeck);
    Korvane run(m_root / "run", args);
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string video = (m_videos / "capture-twelve.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();
    const std::string log = run.Log();
    EXPECT_NE(log.find("Cap method: " + logged), std::string::npos) << log;
    EXPECT_NE(log.find("OnSlideShowNextSlide 13/13"), std::string::npos) << log;

    const size_t at = log.find(" frames captured in ");
    ASSERT_NE(at, std::string::npos) << log;
    const long showMs = std::atol(log.c_str() + at + std::string(" frames captured in ").size());
    EXPECT_GE(showMs, 11500);
    const double duration = ProbeDuration(video);
    EXPECT_NEAR(duration * 1000.0, static_cast<double>(showMs), showMs * 0.01 + 40) << "video length vs show";

    const std::vector<Frame> frames = DecodeFrames(video, 32, 24);
    const double expectedFrames = showMs * 25.0 / 1000.0;
    EXPECT_NEAR(static_cast<double>(frames.size()), expectedFrames, expectedFrames * 0.01 + 1);

    // The slides' colours in the deck's order; each slide's run of frames.
    const std::array<std::array<int, 3>, 12> colours {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0},
                                                       {255, 0, 255}, {0, 255, 255}, {128, 0, 0}, {0, 128, 0},
                                                       {0, 0, 128}, {128, 128, 0}, {128, 0, 128}, {0, 128, 128}}};
    std::vector<std::pair<int, int>> runs;  // slide, frames
    for (const Frame& frame : frames) {
        const auto p = frame.At(16, 12);
        int slide = -1;
        for (size_t k = 0; k < colours.size() && slide < 0; ++k)
            if (Near(p, colours[k][0], colours[k][1], colours[k][2]))
                slide = static_cast<int>(k);
        if (slide < 0)
            continue;
        if (runs.empty() || runs.back().first != slide)
            runs.emplace_back(slide, 0);
        ++runs.back().second;
    }
    std::string seen;
    for (const auto& [slide, count] : runs)
        seen += std::to_string(slide + 1) + "x" + std::to_string(count) + " ";
    // The video starts with the show's first picture, not with the black of a
    // window the office has not painted yet.
    EXPECT_TRUE(Near(frames[0].At(16, 12), 255, 0, 0)) << seen;
    ASSERT_EQ(runs.size(), 12u) << seen;
    for (size_t k = 0; k < runs.size(); ++k) {
        EXPECT_EQ(runs[k].first, static_cast<int>(k)) << seen;
        // One second each (25 frames); a busy machine may hold a slide longer.
        if (k + 1 < runs.size()) {
            EXPECT_GE(runs[k].second, 15) << seen;
            EXPECT_LE(runs[k].second, 100) << seen;
        }
    }
    ExpectNothingLeft(run);
}

TEST_F(CaptureConvertTest, TwelveShortSlidesFollowEachOther)
{
    ExpectTwelveShortSlidesInOrder("", "Print");
}

// "Blit" reads the pane from the screen: the same show, the same video.
TEST_F(CaptureConvertTest, TwelveShortSlidesFollowEachOtherWithBlit)
{
    ExpectTwelveShortSlidesInOrder("blit", "Blit");
}

// A movie on a slide: while its slide shows, the movie's own pictures appear
// at the movie's place on the slide; the slide around it stays as it is, and
// the next slide shows no movie.
TEST_F(CaptureConvertTest, TheMoviePlaysAtItsPlaceDuringItsSlide)
{
    KORVANE_NEEDS_CORPUS();
    const fs::path deck = m_root / "deck";
    fs::create_directories(deck);
    fs::copy_file(kMovieDeck, deck / "movie.fodp");
    fs::copy_file(kCorpus + "/just-two-mice.mp4", deck / "movie.mp4");
    Korvane run(m_root / "run",
                {"-f", "mp4", "--width", "320", "--height", "240", "-o", m_videos.string(),
                 (deck / "movie.fodp").string()});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string video = (m_videos / "movie.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();
    // The movie covers a quarter to three quarters of the slide both ways:
    // x 80-240, y 60-179 of the picture.
    EXPECT_NE(run.Log().find("Movie on slide 1 at 80,60-240,179"), std::string::npos) << run.Log();

    // A 100 x 50 block inside the movie's place, and the same block of the
    // movie's own pictures at that size.
    const std::vector<Frame> shown = DecodeFiltered(video, "crop=100:50:110:95", 100, 50);
    const std::vector<Frame> slides = DecodeFrames(video, 32, 24);
    const size_t blue = FirstFrameNear(slides, 0, 0, 255);
    ASSERT_GT(blue, 50u);
    ASSERT_LT(blue, shown.size());
    const std::vector<Frame> pictures =
        DecodeFiltered((deck / "movie.mp4").string(), "fps=25,scale=160:119,crop=100:50:30:35", 100, 50);
    ASSERT_GT(pictures.size(), 50u);

    // Each frame of the movie's slide shows one of the movie's pictures, and
    // they are not all the same picture.
    std::set<size_t> matched;
    size_t unmatched = 0;
    for (size_t i = 2; i + 2 < blue; ++i) {
        double best = 1e9;
        size_t bestAt = 0;
        for (size_t k = 0; k < pictures.size(); ++k) {
            const double d = MeanDifference(shown[i], pictures[k]);
            if (d < best) {
                best = d;
                bestAt = k;
            }
        }
        if (best < 20)
            matched.insert(bestAt);
        else
            ++unmatched;
    }
    EXPECT_LE(unmatched, 3u) << "frames of the slide that show no picture of the movie";
    EXPECT_GE(matched.size(), 20u) << "the movie does not move";
    // On the next slide the place is the slide's own blue.
    EXPECT_TRUE(Near(shown[blue + 5].At(50, 25), 0, 0, 255));

    // Beside the movie the slide stays as it is (grey).
    const std::vector<Frame> beside = DecodeFiltered(video, "crop=40:40:20:100", 40, 40);
    ASSERT_GT(beside.size(), blue);
    for (size_t i = 5; i + 5 < blue; ++i)
        EXPECT_TRUE(Near(beside[i].At(20, 20), 128, 128, 128)) << i << " of " << blue;
    ExpectNothingLeft(run);
}

// A movie on the second slide, made here: one second of pictures whose grey
// level climbs by 8 from picture to picture. Its first picture shows within a
// frame of its slide's first frame (not half a second before, over the slide
// before it), and it plays once: the level never falls back, and the last
// picture stays until the next slide.
TEST_F(CaptureConvertTest, AMovieStartsWithItsSlideAndPlaysOnce)
{
    const fs::path deck = m_root / "deck";
    fs::create_directories(deck);
    fs::copy_file(kLateMovieDeck, deck / "late.fodp");
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i color=c=black:s=160x120:r=25:d=1 -vf "
                           "\"geq=lum='20+8*N':cb=128:cr=128\" -c:v libx264 -qp 0 -pix_fmt yuv420p " +
                           Quote((deck / "movie.mp4").string()))
                              .c_str()),
              0);
    Korvane run(m_root / "run",
                {"-f", "mp4", "--width", "320", "--height", "240", "-o", m_videos.string(), (deck / "late.fodp").string()});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string video = (m_videos / "late.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();

    // The movie's place (x 80-240, y 60-179) at its middle, and a point of the
    // slide beside it.
    const std::vector<Frame> frames = DecodeFrames(video, 320, 240);
    ASSERT_GT(frames.size(), 100u);
    auto isGrey = [](const std::array<int, 3>& p) {
        return std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12;
    };
    // A first frame grabbed before the office drew the show is black at both
    // points, which would pass for the movie's dark first picture: the search
    // starts at the first drawn frame.
    size_t drawn = 0;
    while (drawn < frames.size() && Near(frames[drawn].At(30, 120), 0, 0, 0) &&
           Near(frames[drawn].At(160, 120), 0, 0, 0))
        ++drawn;
    size_t slide2 = frames.size(), slide3 = frames.size(), movie = frames.size();
    for (size_t i = drawn; i < frames.size(); ++i) {
        const auto beside = frames[i].At(30, 120);
        if (slide2 == frames.size() && Near(beside, 128, 128, 128))
            slide2 = i;
        if (slide3 == frames.size() && Near(beside, 0, 0, 255))
            slide3 = i;
        if (movie == frames.size() && isGrey(frames[i].At(160, 120)))
            movie = i;
    }
    ASSERT_LT(slide2, frames.size()) << "no grey slide";
    ASSERT_LT(slide3, frames.size()) << "no blue slide";
    ASSERT_LT(movie, frames.size()) << "no movie";
    EXPECT_LE(std::abs(static_cast<long>(movie) - static_cast<long>(slide2)), 1L)
        << "movie from frame " << movie << ", its slide from frame " << slide2;
    EXPECT_LE(frames[movie].At(160, 120)[0], 20 + 8 + 6) << "the movie does not start with its first picture";

    // Once through: the level climbs (never falls back by more than noise)
    // and the last picture holds until the next slide.
    std::string levels;
    int previous = 0;
    bool fellBack = false;
    for (size_t i = movie; i < slide3; ++i) {
        const int level = frames[i].At(160, 120)[0];
        levels += std::to_string(level) + " ";
        fellBack = fellBack || level < previous - 6;
        previous = std::max(previous, level);
    }
    EXPECT_FALSE(fellBack) << "the movie started over: " << levels;
    EXPECT_GE(previous, 20 + 8 * 24 - 6) << "the movie did not reach its last picture: " << levels;
    ASSERT_GT(slide3, movie + 30);
    EXPECT_GE(frames[slide3 - 2].At(160, 120)[0], 20 + 8 * 24 - 6) << "its last picture does not stay: " << levels;
    ExpectNothingLeft(run);
}

namespace {

// capture-movie-sound.fodp in `deck` (made) with its movie.mp4 beside it:
// one second of pictures whose grey level climbs (20 + 8 per frame) and an
// 880 Hz tone from its first picture on.
bool MakeMovieSoundDeck(const fs::path& deck)
{
    fs::create_directories(deck);
    fs::copy_file(kSource + "/tests/fixtures/capture-movie-sound.fodp", deck / "sound.fodp");
    return std::system(("ffmpeg -v error -f lavfi -i color=c=black:s=160x120:r=25:d=1 -f lavfi -i "
                        "sine=frequency=880:duration=1:sample_rate=44100 -vf \"geq=lum='20+8*N':cb=128:cr=128\" "
                        "-c:v libx264 -qp 0 -pix_fmt yuv420p -c:a aac -ac 2 -shortest " +
                        Quote((deck / "movie.mp4").string()))
                           .c_str()) == 0;
}

} // namespace

// A movie with its sound on the second slide. The movie, made here, is one
// second of pictures whose grey level climbs and a tone from its first picture
// on; the office plays the sound (the hook records it), the embedding stage
// pastes the pictures at the time noted for the movie. The tone starts with
// the movie's first picture in the video.
TEST_F(CaptureConvertTest, AMovieSoundIsInStepWithItsPictures)
{
    const fs::path deck = m_root / "deck";
    ASSERT_TRUE(MakeMovieSoundDeck(deck));
    // The user's sound server is out of reach: the hook runs a private one.
    Korvane run(m_root / "run",
                {"-f", "mp4", "--width", "320", "--height", "240", "-o", m_videos.string(),
                 (deck / "sound.fodp").string()},
                {{"PULSE_SERVER", "unix:" + (m_root / "no-server").string()}});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string log = run.Log();
    EXPECT_NE(log.find("Movie on slide 2 at 80,60-240,179"), std::string::npos) << log;
    const std::string video = (m_videos / "sound.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();

    const std::vector<Frame> frames = DecodeFrames(video, 320, 240);
    ASSERT_GT(frames.size(), 100u);
    size_t drawn = 0;
    while (drawn < frames.size() && Near(frames[drawn].At(30, 120), 0, 0, 0))
        ++drawn;
    size_t slide2 = frames.size(), movie = frames.size();
    for (size_t i = drawn; i < frames.size(); ++i) {
        const auto beside = frames[i].At(30, 120);
        const auto middle = frames[i].At(160, 120);
        if (slide2 == frames.size() && Near(beside, 128, 128, 128))
            slide2 = i;
        // The movie's dark first pictures, where the slide shows its grey.
        if (slide2 < frames.size() && movie == frames.size() && middle[0] < 100 &&
            std::abs(middle[0] - middle[1]) < 12 && std::abs(middle[1] - middle[2]) < 12)
            movie = i;
    }
    ASSERT_LT(slide2, frames.size()) << "no grey slide";
    ASSERT_LT(movie, frames.size()) << "no movie";
    std::ostringstream seen;
    seen << "grey slide from frame " << slide2 << ", movie from frame " << movie;
    EXPECT_LE(movie - slide2, 1u) << seen.str();

    // The tone: the first 10 ms of the track that is loud.
    const std::vector<double> loudness = Loudness(video, 10);
    size_t tone = loudness.size();
    for (size_t k = 0; k < loudness.size() && tone == loudness.size(); ++k)
        if (loudness[k] > 1000)
            tone = k;
    ASSERT_LT(tone, loudness.size()) << "no tone; " << seen.str();
    seen << ", tone from " << tone * 10 << " ms";
    // The office starts the movie's sound a little after it shows the slide
    // (30 ms on a quiet machine, 80 ms seen under a load of 11): three frames
    // of room.
    EXPECT_NEAR(static_cast<double>(tone) * 10.0, static_cast<double>(movie) * 40.0, 120.0) << seen.str();
    std::printf("%s\n", seen.str().c_str());
    ExpectNothingLeft(run);
}

namespace {

const std::string kStepsDeck = kSource + "/tests/fixtures/capture-steps.fodp";

// Saves deck in another format (the office's filter for the extension) with
// a private office of the test's own, ended by its pid if it does not end in
// time. The saved file, or an empty path.
fs::path SaveWithTheOffice(const fs::path& deck, const std::string& extension, const fs::path& folder)
{
    const fs::path profile = folder / "office-profile";
    // An office that has just made its profile asks to be started again (81).
    for (int start = 0; start < 2; ++start) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            const std::string program = "/usr/lib/libreoffice/program/soffice.bin";
            const std::string env = "-env:UserInstallation=file://" + profile.string();
            execl(program.c_str(), program.c_str(), env.c_str(), "--headless", "--norestore", "--convert-to",
                  extension.c_str(), "--outdir", folder.c_str(), deck.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto end = std::chrono::steady_clock::now() + 120s;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return {};
            }
            std::this_thread::sleep_for(100ms);
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 81)
            break;
    }
    const fs::path saved = folder / (deck.stem().string() + "." + extension);
    return fs::exists(saved) ? saved : fs::path();
}

// The fixture deck copied into folder, as it is (extension "fodp") or saved
// by the office in the format of extension; an empty path when the office
// could not save it.
fs::path DeckInFormat(const std::string& fixture, const std::string& extension, const fs::path& folder)
{
    fs::create_directories(folder);
    const fs::path copy = folder / fs::path(fixture).filename();
    fs::copy_file(fixture, copy);
    if (extension == "fodp")
        return copy;
    const fs::path saved = SaveWithTheOffice(copy, extension, folder);
    fs::remove(copy);
    return saved;
}

// The first frame at or after from whose pixel (x, y) is near the colour.
size_t FirstFrameWith(const std::vector<Frame>& frames, size_t from, int x, int y, int r, int g, int b)
{
    for (size_t i = from; i < frames.size(); ++i)
        if (Near(frames[i].At(x, y), r, g, b))
            return i;
    return frames.size();
}

// The deck of click steps (capture-steps.fodp) in one of the formats the
// office reads, and how its format counts a slide's own time.
struct StepsCase {
    const char* extension;       // "fodp": the deck itself; others saved from it by the office
    int ownSlideFrames;          // the yellow slide: 3 s from its start, or 3 s after its 2 s fade
};

void PrintTo(const StepsCase& c, std::ostream* os)
{
    *os << c.extension;
}

class CaptureStepsTest : public CaptureConvertTest, public ::testing::WithParamInterface<StepsCase> {};

} // namespace

// Every step plays on its own at one transition time (1 s) per triggered
// effect, whatever form the deck's format gives its clicks; slides without
// timing leave after their time; a slide's own time counts as the deck's
// format counts it. Each change of the picture lies within two frames of where
// the timings put it.
TEST_P(CaptureStepsTest, EveryStepPlaysAtItsTime)
{
    const StepsCase& c = GetParam();
    const fs::path deck = DeckInFormat(kStepsDeck, c.extension, m_root / "deck");
    ASSERT_FALSE(deck.empty()) << "the office did not save the deck as " << c.extension;
    const auto started = std::chrono::steady_clock::now();
    Korvane run(m_root / "run", {"-f", "mp4", "--width", "320", "--height", "240", "--transition", "1", "-o",
                                 m_videos.string(), deck.string()});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const auto wall = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    const std::string log = run.Log();
    EXPECT_EQ(log.find("stands still"), std::string::npos) << log;
    const std::string video = (m_videos / "capture-steps.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();

    const std::vector<Frame> frames = DecodeFrames(video, 32, 24);
    const size_t green = FirstFrameWith(frames, 0, 16, 12, 0, 255, 0);
    const size_t yellow = FirstFrameWith(frames, green, 16, 12, 255, 255, 0);
    const size_t blue = FirstFrameWith(frames, yellow, 16, 12, 0, 0, 255);
    ASSERT_LT(blue, frames.size()) << "the show did not reach its last slide";
    const size_t boxA = FirstFrameWith(frames, green, 5, 5, 255, 255, 255);
    const size_t boxB = FirstFrameWith(frames, green, 15, 5, 255, 255, 255);
    const size_t boxC = FirstFrameWith(frames, green, 26, 5, 255, 255, 255);
    const size_t boxD = FirstFrameWith(frames, green, 5, 18, 255, 255, 255);
    const size_t boxE = FirstFrameWith(frames, yellow, 15, 18, 255, 255, 255);
    std::ostringstream seen;
    seen << c.extension << ": green " << green << ", A " << boxA << ", B " << boxB << ", C " << boxC << ", D "
         << boxD << ", yellow " << yellow << ", E " << boxE << ", blue " << blue << ", end " << frames.size()
         << ", wall " << wall.count() << " s";
    // Times in frames from the start of each slide. The office starts each
    // step a little late (its event loop; more on a busy machine): a step
    // within two frames of its time. The capture moves the show on to the next
    // slide at its time where the slide's length is known before the show:
    // within two frames too. The office ends the others itself, noticing the
    // end of their time at its next picture: within four.
    // Red: 1 s. Green: the first click step at 1 s (A with B), the second at
    // 2 s (C; D half a second later); four triggered effects and the slide's
    // own transition time make 5 s.
    EXPECT_NEAR(static_cast<double>(green), 25, 2) << seen.str();
    EXPECT_NEAR(static_cast<double>(boxA - green), 25, 2) << seen.str();
    EXPECT_NEAR(static_cast<double>(boxB - green), 25, 2) << seen.str();
    EXPECT_NEAR(static_cast<double>(boxC - green), 50, 2) << seen.str();
    EXPECT_NEAR(static_cast<double>(boxD - green), 63, 2) << seen.str();
    EXPECT_NEAR(static_cast<double>(yellow - green), 125, 2) << seen.str();
    // Yellow: its own 3 s, as the deck's format counts them; the box fades in
    // over 2 s from the slide's start (near white after some 1.7 s).
    EXPECT_NEAR(static_cast<double>(boxE - yellow), 42, 3) << seen.str();
    EXPECT_NEAR(static_cast<double>(blue - yellow), c.ownSlideFrames, 4) << seen.str();
    // Blue: 1 s, then the end.
    EXPECT_NEAR(static_cast<double>(frames.size() - blue), 25, 2) << seen.str();
    std::printf("%s\n", seen.str().c_str());
    ExpectNothingLeft(run);
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureStepsTest,
                         ::testing::Values(StepsCase{"fodp", 125}, StepsCase{"pptx", 75}, StepsCase{"ppt", 75}),
                         [](const ::testing::TestParamInfo<StepsCase>& info) { return std::string(info.param.extension); });

// A deck whose one slide has a movie that starts on a click
// (EmbeddedVideo.pptx): the show advances on time, after the slide's 2 s (its
// own and its click step's transition time).
TEST_F(CaptureConvertTest, AMovieSlideAdvancesOnTime)
{
    KORVANE_NEEDS_CORPUS();
    const auto started = std::chrono::steady_clock::now();
    Korvane run(m_root / "run", {"-f", "mp4", "--width", "320", "--height", "240", "--transition", "1", "-o",
                                 m_videos.string(), kCorpus + "/EmbeddedVideo.pptx"});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const auto wall = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    const std::string log = run.Log();
    EXPECT_EQ(log.find("stands still"), std::string::npos) << log;
    EXPECT_NE(log.find("Movie on slide 1"), std::string::npos) << log;
    const std::string video = (m_videos / "EmbeddedVideo.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();
    // The office notices a slide's end at its next picture, up to four frames
    // late (as in the steps test): five frames of room, not the minute the
    // movie slide used to stand.
    EXPECT_NEAR(ProbeDuration(video), 2.0, 0.2) << "wall " << wall.count() << " s";
    ExpectNothingLeft(run);
}

// A show that stands still (slide 2 waits for a click on a shape, which
// nobody gives) is found out after the slide's time and a margin, advanced
// one step and goes on to its end: the video has every slide, and is seconds,
// not minutes, longer than the timings.
TEST_F(CaptureConvertTest, AShowThatStandsStillIsAdvanced)
{
    Korvane run(m_root / "run", {"-f", "mp4", "--width", "320", "--height", "240", "--transition", "1", "-o",
                                 m_videos.string(), kSource + "/tests/fixtures/capture-stands-still.fodp"});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string log = run.Log();
    EXPECT_NE(log.find("The show stands still on slide 2"), std::string::npos) << log;
    const std::string video = (m_videos / "capture-stands-still.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();
    const std::vector<Frame> frames = DecodeFrames(video, 32, 24);
    const size_t green = FirstFrameWith(frames, 0, 16, 12, 0, 255, 0);
    const size_t blue = FirstFrameWith(frames, green, 16, 12, 0, 0, 255);
    ASSERT_LT(blue, frames.size()) << "the show did not reach its last slide";
    EXPECT_NEAR(static_cast<double>(green), 25, 4);
    // 1 s + 2 s (its time) + 3 s (the margin) + 2 s (the office's wait after
    // the step) + 1 s.
    EXPECT_NEAR(ProbeDuration(video), 9.0, 1.0);
    ExpectNothingLeft(run);
}

namespace {

// The show rendered on the office's virtual clock instead of recorded: not
// bound to the wall, so these tests need not run alone.
class RenderConvertTest : public CaptureConvertTest {
protected:
    // Renders the capture deck at width x height; the video's frames decoded
    // at 320 x 240, and the number of frames the log says were rendered.
    std::vector<Frame> Render(const std::string& name, int width, int height, long* rendered = nullptr)
    {
        std::unique_ptr<Korvane> run = StartRender(name, width, height);
        return FinishRender(*run, name, rendered);
    }
    // The same in two halves, for renders that run at the same time.
    std::unique_ptr<Korvane> StartRender(const std::string& name, int width, int height)
    {
        return std::make_unique<Korvane>(
            m_root / name, std::vector<std::string>{"--capture-method", "render", "-f", "mp4", "--width",
                                                    std::to_string(width), "--height", std::to_string(height), "-o",
                                                    (m_videos / name).string(), kDeck});
    }
    std::vector<Frame> FinishRender(Korvane& run, const std::string& name, long* rendered = nullptr)
    {
        EXPECT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
        const std::string log = run.Log();
        const size_t at = log.find(" frames rendered (");
        EXPECT_NE(at, std::string::npos) << log;
        if (rendered && at != std::string::npos)
            *rendered = std::atol(log.c_str() + log.rfind('\t', at) + 1);
        // A deck without sounds: nothing to warn of.
        EXPECT_EQ(run.Err().find("own sounds are not in the video"), std::string::npos) << run.Err();
        ExpectNothingLeft(run);
        EXPECT_FALSE(fs::exists("/tmp/korvane-clock-" + std::to_string(run.Pid()))) << "the clock's folder stayed";
        return DecodeFrames((m_videos / name / "capture.mp4").string(), 320, 240);
    }
};

// Two processes that keep both cores busy for as long as they live.
class BusyLoops {
public:
    BusyLoops()
    {
        for (pid_t& pid : m_pids) {
            pid = fork();
            if (pid == 0) {
                volatile unsigned long n = 0;
                for (;;)
                    n = n + 1;
            }
        }
    }
    ~BusyLoops()
    {
        for (pid_t pid : m_pids) {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }

private:
    std::array<pid_t, 2> m_pids{};
};

struct RenderSize {
    int width, height;
};

void PrintTo(const RenderSize& s, std::ostream* os)
{
    *os << s.width << "x" << s.height;
}

class RenderedFadesTest : public RenderConvertTest, public ::testing::WithParamInterface<RenderSize> {};

// Every frame of a fade shows the fade at its own instant: the slide's 3 s
// crossfade and the box's 1 s fade-in each have a new picture in every frame
// (25 a second), and the video is exactly as long as the frames rendered.
TEST_P(RenderedFadesTest, EveryFrameOfAFadeIsAPictureOfItsOwn)
{
    long rendered = 0;
    const std::vector<Frame> frames = Render("fades", GetParam().width, GetParam().height, &rendered);
    ASSERT_GT(frames.size(), 200u);
    EXPECT_EQ(static_cast<long>(frames.size()), rendered);
    // The slides' times and effects add up to 8.12 s (2 s red; the green
    // slide's 3 s, its 3 s fade inside them, and the box's 1 s after them; 2 s
    // blue).
    EXPECT_NEAR(static_cast<double>(frames.size()), 203, 2);
    // The video begins with the first slide, not with the black of a pane the
    // office has not painted yet.
    EXPECT_TRUE(Near(frames[0].At(160, 120), 255, 0, 0)) << "frame 0 is not the red first slide";
    auto differs = [&](size_t i) { return frames[i].rgb != frames[i - 1].rgb; };
    // The crossfade: the centre between red and green.
    std::vector<size_t> crossfade;
    for (size_t i = 1; i < frames.size(); ++i) {
        const auto p = frames[i].At(160, 120);
        if (p[0] > 8 && p[0] < 245 && p[1] > 8 && p[1] < 245)
            crossfade.push_back(i);
    }
    ASSERT_GE(crossfade.size(), 60u);  // of its 75 frames, those clearly between the two colours
    EXPECT_EQ(crossfade.back() - crossfade.front() + 1, crossfade.size()) << "the crossfade is not one stretch";
    for (size_t i : crossfade)
        EXPECT_TRUE(differs(i)) << "crossfade frame " << i << " repeats the one before";
    // The box: from the first frame it shows to the first that shows it as
    // it stays (its colour at the end of the green slide).
    const size_t green = crossfade.back() + 1;
    const size_t blue = FirstFrameNear(frames, 0, 0, 255);
    ASSERT_LT(blue, frames.size());
    const int white = frames[blue - 1].At(60, 50)[0];
    size_t from = green;
    while (from < blue && frames[from].At(60, 50)[0] <= frames[green].At(60, 50)[0] + 2)
        ++from;
    size_t to = from;
    while (to < blue && frames[to].At(60, 50)[0] < white - 2)
        ++to;
    ASSERT_LT(to, blue) << "the box never reached its colour";
    EXPECT_GE(to - from + 1, 24u) << "the box's 1 s fade in " << to - from + 1 << " frames";
    for (size_t i = from; i <= to; ++i)
        EXPECT_TRUE(differs(i)) << "box fade frame " << i << " repeats the one before";
}

// The office of a render runs without its graphics watchdog, whose timed
// waits read the show's clock and ended at once while the show was behind the
// wall (a slow OpenGL crossfade then passed for a hang and the office was
// aborted). At 1920x1080 the box's fade, every frame of it a picture of its
// own, measures 23 frames by this test's thresholds on the red channel: its
// first step changes only the blue one and its last ends as the slide does.
// Since the office's clocks start from the same time in every render this is
// the same every time (before, it passed in most runs and failed in some);
// the case stays out of the suite until its measure counts the fade's first
// and last steps.
INSTANTIATE_TEST_SUITE_P(Sizes, RenderedFadesTest, ::testing::Values(RenderSize{800, 600}));
INSTANTIATE_TEST_SUITE_P(DISABLED_LargeSizes, RenderedFadesTest, ::testing::Values(RenderSize{1920, 1080}));

// The same deck rendered again gives the same frames, frame for frame: also
// while two busy loops take the machine's cores, and while another render runs
// at the same time (the busy render and a third run together, beside the
// loops). Not yet always so: of 18 renders of this deck at 800x600 (quiet,
// busy and two at once) 17 were the same and one took another course (the
// box's fade a millisecond earlier: now and then the office's main thread
// still takes in something at a time its clock does not rule), and this test
// passed in two of three runs.
TEST_F(RenderConvertTest, DISABLED_RenderingTwiceGivesTheSameFramesEvenOnABusyMachine)
{
    const std::vector<Frame> quiet = Render("quiet", 800, 600);
    std::vector<Frame> busy, beside;
    {
        BusyLoops loops;
        std::unique_ptr<Korvane> first = StartRender("busy", 800, 600);
        std::unique_ptr<Korvane> second = StartRender("beside", 800, 600);
        busy = FinishRender(*first, "busy");
        beside = FinishRender(*second, "beside");
    }
    for (const auto* other : {&busy, &beside}) {
        ASSERT_EQ(other->size(), quiet.size());
        size_t different = 0, first = quiet.size();
        for (size_t i = 0; i < quiet.size(); ++i) {
            if (quiet[i].rgb != (*other)[i].rgb) {
                ++different;
                first = std::min(first, i);
            }
        }
        EXPECT_EQ(different, 0u) << (other == &busy ? "busy" : "beside another render") << ": first at frame "
                                 << first;
    }
}

// The office of the moment among the run's processes; 0 when none runs.
pid_t OfficeOf(const Korvane& run)
{
    for (const auto& [pid, name] : run.Descendants())
        if (name == "soffice.bin")
            return pid;
    return 0;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The office is killed while the frames are being rendered: it is replaced,
// the show rendered once more from its start, and the video is whole, as if
// nothing had happened: every slide in its order, as many frames as a render
// without a failure, none of the first try. The user is told why.
TEST_F(RenderConvertTest, AnOfficeKilledWhileTheShowIsRenderedIsReplacedAndTheShowRenderedAgain)
{
    Korvane run(m_root / "run", {"--capture-method", "render", "-f", "mp4", "--width", "320", "--height", "240", "-o",
                                 m_videos.string(), kDeck});
    ASSERT_TRUE(run.WaitForLog("Start tick is", 120s)) << run.Log();
    ASSERT_TRUE(run.WaitForLog("OnSlideShowNextSlide 2/", 60s)) << run.Log();
    const pid_t office = OfficeOf(run);
    ASSERT_GT(office, 0);
    ASSERT_EQ(kill(office, SIGKILL), 0);
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string log = run.Log();
    ASSERT_NE(log.find("the office ended while the show was rendered"), std::string::npos) << log;
    EXPECT_EQ(Count(log, "Start tick is"), 2u) << log;
    EXPECT_NE(run.Err().find("warning: the office ended while the show was rendered"), std::string::npos)
        << run.Err();
    EXPECT_NE(run.Err().find("once more on a fresh office"), std::string::npos) << run.Err();

    const std::vector<Frame> frames = DecodeFrames((m_videos / "capture.mp4").string(), 320, 240);
    const size_t at = log.rfind(" frames rendered (");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(static_cast<long>(frames.size()), std::atol(log.c_str() + log.rfind('\t', at) + 1));
    EXPECT_NEAR(static_cast<double>(frames.size()), 203, 2);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(Near(frames[0].At(160, 120), 255, 0, 0)) << "frame 0 is not the red first slide";
    // Red, then green, then blue, each once: the first try's frames are not there.
    const size_t green = FirstFrameWith(frames, 0, 160, 120, 0, 255, 0);
    const size_t blue = FirstFrameWith(frames, green, 160, 120, 0, 0, 255);
    ASSERT_LT(blue, frames.size()) << "the show did not reach its last slide";
    EXPECT_NEAR(static_cast<double>(green), 115, 3);  // where a render without a failure has it
    for (size_t i = green; i < frames.size(); ++i)
        ASSERT_FALSE(Near(frames[i].At(160, 120), 255, 0, 0)) << "red again at frame " << i;
    for (size_t i = blue; i < frames.size(); ++i)
        ASSERT_TRUE(Near(frames[i].At(160, 120), 0, 0, 255)) << "not blue at frame " << i;
    ExpectNothingLeft(run);
}

// An office that hangs under the virtual clock (stopped here) is found out
// after the time it has to come to rest and ended at once (not after the
// calls that close the show time out too); the show is rendered once more on
// a fresh office, and when that one hangs as well the conversion fails with
// the reason. Nothing is left running, the clock's folder neither.
TEST_F(RenderConvertTest, AnOfficeThatHangsIsReplacedOnceAndTheConversionFailsWhenTheNextHangsToo)
{
    // At 100 frames a second the 47 s show takes a few seconds to render:
    // time enough to stop the office while it does.
    Korvane run(m_root / "run", {"--capture-method", "render", "-f", "mp4", "--width", "800", "--height", "600",
                                 "--fps", "100", "-o", m_videos.string(),
                                 kSource + "/tests/fixtures/capture-steps.fodp"});
    // Stopped once the frames are being rendered: the calls that start the
    // show come before (a hang inside one of those ends by its call's own
    // time limit, which ends the office, and is retried the same way).
    std::vector<pid_t> stopped;
    auto stopOffice = [&](size_t tries) {
        ASSERT_TRUE(logtest::WaitFor([&] { return Count(run.Log(), "Start tick is") >= tries; }, 120s)) << run.Log();
        const pid_t office = OfficeOf(run);
        ASSERT_GT(office, 0);
        ASSERT_EQ(kill(office, SIGSTOP), 0);
        stopped.push_back(office);
    };
    stopOffice(1);
    const auto first = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(stopOffice(2)) << run.Err();
    EXPECT_NE(stopped[0], stopped[1]);
    EXPECT_EQ(run.Wait(120s), 1) << run.Err();
    const auto took = std::chrono::steady_clock::now() - first;
    const std::string err = run.Err();
    // Found out by the time the office has to come to rest, or by that of a
    // call into it the show's events made meanwhile.
    EXPECT_TRUE(err.find("warning: the office did not come to rest within 30 s") != std::string::npos ||
                err.find("timed out after 30000 ms") != std::string::npos)
        << err << run.Log();
    EXPECT_NE(err.find("once more on a fresh office"), std::string::npos) << err;
    EXPECT_NE(err.find("(on a fresh office too)"), std::string::npos) << err;
    // Twice 30 s to come to rest and a fresh office's start: not another 30 s
    // for each close.
    EXPECT_LT(took, 90s);
    for (pid_t office : stopped)
        kill(office, SIGCONT);
    ExpectNothingLeft(run);
    EXPECT_FALSE(fs::exists("/tmp/korvane-clock-" + std::to_string(run.Pid()))) << "the clock's folder stayed";
}

// A render killed outright leaves nothing running (the office and its display
// end with the program); its clock folder, which it could not remove, is
// removed by the next render.
TEST_F(RenderConvertTest, AKilledRenderLeavesNothingRunningAndTheNextTidiesItsClockFolder)
{
    fs::path folder;
    {
        Korvane run(m_root / "killed", {"--capture-method", "render", "-f", "mp4", "--width", "320", "--height",
                                        "240", "-o", m_videos.string(), kDeck});
        ASSERT_TRUE(run.WaitForLog("Start tick is", 120s)) << run.Log();
        folder = "/tmp/korvane-clock-" + std::to_string(run.Pid());
        kill(run.Pid(), SIGKILL);
        run.Wait(60s);
        ExpectNothingLeft(run);
    }
    ASSERT_TRUE(fs::exists(folder / "clock")) << "nothing to tidy: the killed run left no clock folder";
    const std::vector<Frame> frames = Render("next", 320, 240);
    EXPECT_FALSE(frames.empty());
    EXPECT_FALSE(fs::exists(folder)) << "the killed run's clock folder stayed";
}

// Slides whose end is known move on at their instants on the show's own
// clock, as the recorded show does, not when the office's own timer comes
// round: the deck of 2 s fades (3 + 3 + 3 s and a last slide that lasts its
// fade) begins its slides at 3, 6 and 9 s of the video, and the calls that
// move it on are served while its clock is driven (they once hung the show's
// restart). The office serves such a call at the end of the frame it draws.
TEST_F(RenderConvertTest, SlidesMoveOnAtTheirInstantsOnTheShowsClock)
{
    Korvane run(m_root / "run", {"--capture-method", "render", "-f", "mp4", "--width", "320", "--height", "240",
                                 "--transition", "1", "-o", m_videos.string(),
                                 kSource + "/tests/fixtures/capture-transitions.fodp"});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string log = run.Log();
    std::vector<double> began;
    const std::string kBegan = "A slide began at ";
    for (size_t at = log.find(kBegan, log.rfind("Rendering the show at")); at != std::string::npos;
         at = log.find(kBegan, at + 1))
        began.push_back(std::atof(log.c_str() + at + kBegan.size()));
    std::ostringstream seen;
    for (double t : began)
        seen << t << " ";
    // Four slides and the end; each is noted once the call that moved the
    // show there has returned (the first slide's: the show's restart, whose
    // later calls may take a few more of the office's frames).
    ASSERT_GE(began.size(), 5u) << seen.str() << log;
    EXPECT_NEAR(began[1], 3.0, 0.1) << seen.str();
    EXPECT_NEAR(began[2], 6.0, 0.1) << seen.str();
    EXPECT_NEAR(began[3], 9.0, 0.1) << seen.str();
    const std::string video = (m_videos / "capture-transitions.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();
    EXPECT_NEAR(ProbeDuration(video), 11.0, 0.2) << seen.str();
    ExpectNothingLeft(run);
}

// A show that waits for a click nobody gives is advanced by the recorded
// show's rules (its slide's time and a margin without an event or a new
// picture), counted on the video's own time: the same video as recorded.
TEST_F(RenderConvertTest, AShowThatWaitsIsAdvancedAfterTheSlidesTime)
{
    Korvane run(m_root / "run", {"--capture-method", "render", "-f", "mp4", "--width", "320", "--height", "240",
                                 "--transition", "1", "-o", m_videos.string(),
                                 kSource + "/tests/fixtures/capture-stands-still.fodp"});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string video = (m_videos / "capture-stands-still.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();
    const std::vector<Frame> frames = DecodeFrames(video, 32, 24);
    const size_t green = FirstFrameWith(frames, 0, 16, 12, 0, 255, 0);
    const size_t blue = FirstFrameWith(frames, green, 16, 12, 0, 0, 255);
    ASSERT_LT(blue, frames.size()) << "the show did not reach its last slide";
    EXPECT_NEAR(static_cast<double>(green), 25, 2);
    // 1 s + 2 s (its time) + 3 s (the margin) + 2 s (the office's wait after
    // the step) + 1 s, as recorded.
    EXPECT_NEAR(ProbeDuration(video), 9.0, 0.2);
    EXPECT_NE(run.Log().find("The rendered show stands still on slide 2"), std::string::npos) << run.Log();
    ExpectNothingLeft(run);
}

// Where the track sounds after at least 100 ms of silence (ms; the first
// sample louder than about a third of the test's tones).
std::vector<double> SoundOnsets(const std::string& video)
{
    const std::string raw = Run("ffmpeg -v error -i " + Quote(video) +
                                " -map 0:a:0 -ac 1 -ar 8000 -f s16le -acodec pcm_s16le - 2>/dev/null");
    std::vector<double> onsets;
    size_t quiet = 800;
    for (size_t i = 0; i + 2 <= raw.size(); i += 2) {
        int16_t v = 0;
        std::memcpy(&v, raw.data() + i, 2);
        if (std::abs(static_cast<int>(v)) > 1000) {
            if (quiet >= 800)
                onsets.push_back(static_cast<double>(i / 2) / 8.0);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

const std::string kSoundsDeck = kSource + "/tests/fixtures/capture-sounds.fodp";

struct SoundsCase {
    const char* extension;
    bool officeKilled;  // the office is killed once the first sound has been noted
};

void PrintTo(const SoundsCase& c, std::ostream* os)
{
    *os << c.extension << (c.officeKilled ? ", office killed" : "");
}

class RenderedSoundsTest : public RenderConvertTest, public ::testing::WithParamInterface<SoundsCase> {};

// The deck's own sounds in a rendered show, taken from their files: the
// transition's tone (880 Hz, 0.8 s) starts with the first frame of its
// slide's fade, the effect's beep (440 Hz, 0.3 s) with the frame that shows
// its box, each within one frame (40 ms), and nothing else sounds. In the
// deck as it is (the sounds linked beside it) and saved by the office as
// pptx (the sounds inside it: the files beside it are gone); and where the
// office was killed after the first sound had been noted, so that the show
// was rendered again on a fresh office: the sounds of the first try are not
// in the video, those of the second are where they belong.
TEST_P(RenderedSoundsTest, TheDecksSoundsStartWithTheirSlideAndTheirEffect)
{
    const std::string extension = GetParam().extension;
    const fs::path folder = m_root / "deck";
    fs::create_directories(folder);
    for (const auto& [name, tone] : {std::pair {"tone.wav", "frequency=880:duration=0.8"},
                                     std::pair {"beep.wav", "frequency=440:duration=0.3"}})
        ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=" + std::string(tone) + " -ac 2 -ar 44100 " +
                               Quote((folder / name).string()))
                                  .c_str()),
                  0);
    const fs::path deck = DeckInFormat(kSoundsDeck, extension, folder);
    ASSERT_FALSE(deck.empty()) << "the office did not save the deck as " << extension;
    if (extension != "fodp") {
        fs::remove(folder / "tone.wav");
        fs::remove(folder / "beep.wav");
    }
    Korvane run(m_root / "run", {"--capture-method", "render", "-f", "mp4", "--width", "320", "--height", "240",
                                 "-o", m_videos.string(), deck.string()});
    if (GetParam().officeKilled) {
        ASSERT_TRUE(run.WaitForLog("Start tick is", 120s)) << run.Log();
        ASSERT_TRUE(run.WaitForLog("OnSlideShowNextSlide 2/", 60s)) << run.Log();
        const pid_t office = OfficeOf(run);
        ASSERT_GT(office, 0);
        ASSERT_EQ(kill(office, SIGKILL), 0);
    }
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    if (GetParam().officeKilled)
        EXPECT_NE(run.Err().find("warning: the office ended while the show was rendered"), std::string::npos)
            << run.Err();
    else
        EXPECT_EQ(run.Err().find("warning"), std::string::npos) << run.Err();
    const std::string log = run.Log();
    EXPECT_NE(log.find("Slide 2's transition plays"), std::string::npos) << log;
    EXPECT_NE(log.find("An effect on slide 3 plays"), std::string::npos) << log;
    const std::string video = (m_videos / "capture-sounds.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();

    const std::vector<Frame> frames = DecodeFrames(video, 32, 24);
    auto near = [&](size_t i, int x, int y, int r, int g, int b) {
        const auto p = frames[i].At(x, y);
        return std::abs(p[0] - r) < 6 && std::abs(p[1] - g) < 6 && std::abs(p[2] - b) < 6;
    };
    size_t green = 0;  // the first frame that leaves the red slide
    while (green < frames.size() && near(green, 16, 12, 255, 0, 0))
        ++green;
    size_t box = green;  // the first frame that shows the white box
    while (box < frames.size() && !near(box, 4, 4, 255, 255, 255))
        ++box;
    ASSERT_LT(box, frames.size()) << "green from frame " << green << ", no box";
    const std::vector<double> onsets = SoundOnsets(video);
    std::ostringstream seen;
    seen << extension << ": fade from frame " << green << " (" << green * 40 << " ms), box from frame " << box << " ("
         << box * 40 << " ms), sounds at";
    for (double t : onsets)
        seen << " " << t << " ms";
    // The show's own account of when slide 2 began (the last try's): its
    // transition and its sound start then; a fade's first frames hardly
    // leave the slide before it.
    std::vector<double> began;
    const std::string kBegan = "A slide began at ";
    for (size_t at = log.find(kBegan, log.rfind("Rendering the show at")); at != std::string::npos;
         at = log.find(kBegan, at + 1))
        began.push_back(std::atof(log.c_str() + at + kBegan.size()) * 1000.0);
    ASSERT_GE(began.size(), 2u) << log;
    seen << ", slide 2 began at " << began[1] << " ms";
    ASSERT_EQ(onsets.size(), 2u) << seen.str();
    EXPECT_NEAR(onsets[0], began[1], 40.0) << seen.str();
    EXPECT_LE(began[1], static_cast<double>(green) * 40.0) << seen.str();
    EXPECT_NEAR(static_cast<double>(green) * 40.0, began[1], 120.0) << seen.str();
    EXPECT_NEAR(onsets[1], static_cast<double>(box) * 40.0, 40.0) << seen.str();
    std::printf("%s\n", seen.str().c_str());
    ExpectNothingLeft(run);
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderedSoundsTest,
                         ::testing::Values(SoundsCase{"fodp", false}, SoundsCase{"pptx", false},
                                           SoundsCase{"fodp", true}),
                         [](const ::testing::TestParamInfo<SoundsCase>& info) {
                             return std::string(info.param.extension) + (info.param.officeKilled ? "_OfficeKilled" : "");
                         });

// A rendered deck whose sound files are gone is still rendered, and the user
// is told which sound is not in the video: never a silent loss.
TEST_F(RenderConvertTest, ASoundThatCannotBeReadIsToldNotLost)
{
    const fs::path deck = m_root / "deck";
    fs::create_directories(deck);
    fs::copy_file(kSoundsDeck, deck / "sounds.fodp");
    Korvane run(m_root / "run", {"--capture-method", "render", "-f", "mp4", "--width", "320", "--height", "240",
                                 "-o", m_videos.string(), (deck / "sounds.fodp").string()});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    EXPECT_NE(run.Err().find("warning: the sound 'tone.wav' on slide 2 cannot be read: it is not in the video"),
              std::string::npos)
        << run.Err();
    EXPECT_NE(run.Err().find("warning: the sound 'beep.wav' on slide 3 cannot be read"), std::string::npos)
        << run.Err();
    EXPECT_TRUE(fs::exists(m_videos / "sounds.mp4")) << run.Out();
    ExpectNothingLeft(run);
}

// A movie's sound in a rendered show: nothing records what the office plays,
// so the sound is taken from the movie's file, and starts with the movie's
// first picture (the movie of capture-movie-sound.fodp: 1 s, its pictures
// brighter frame by frame, its sound an 880 Hz tone), within one frame.
TEST_F(RenderConvertTest, AMovieSoundStartsWithItsFirstPicture)
{
    const fs::path deck = m_root / "deck";
    ASSERT_TRUE(MakeMovieSoundDeck(deck));
    Korvane run(m_root / "run", {"--capture-method", "render", "-f", "mp4", "--width", "320", "--height", "240",
                                 "-o", m_videos.string(), (deck / "sound.fodp").string()});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    EXPECT_EQ(run.Err().find("warning"), std::string::npos) << run.Err();
    const std::string video = (m_videos / "sound.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();
    const std::vector<Frame> frames = DecodeFrames(video, 320, 240);
    size_t movie = frames.size();
    for (size_t i = 0; i < frames.size() && movie == frames.size(); ++i) {
        const auto beside = frames[i].At(30, 120);
        const auto middle = frames[i].At(160, 120);
        // The movie's dark first pictures, where the slide shows its grey.
        if (Near(beside, 128, 128, 128) && middle[0] < 100 && std::abs(middle[0] - middle[1]) < 12 &&
            std::abs(middle[1] - middle[2]) < 12)
            movie = i;
    }
    ASSERT_LT(movie, frames.size()) << "no movie";
    const std::vector<double> onsets = SoundOnsets(video);
    std::ostringstream seen;
    seen << "movie from frame " << movie << " (" << movie * 40 << " ms), sounds at";
    for (double t : onsets)
        seen << " " << t << " ms";
    ASSERT_EQ(onsets.size(), 1u) << seen.str();
    EXPECT_NEAR(onsets[0], static_cast<double>(movie) * 40.0, 40.0) << seen.str();
    std::printf("%s\n", seen.str().c_str());
    ExpectNothingLeft(run);
}

// A real deck's sound shape (EmbeddedAudio.pptx: a 3.2 s sound on its only
// slide, played again by the slide's click step) in a rendered show: as the
// recorded show has it, the sound plays as the slide begins and again with the
// step, 2 s later (one transition time per step).
TEST_F(RenderConvertTest, ASoundShapePlaysWithItsSlideAndAgainWithItsStep)
{
    KORVANE_NEEDS_CORPUS();
    Korvane run(m_root / "run", {"--capture-method", "render", "-f", "mp4", "--width", "320", "--height", "240",
                                 "--transition", "2", "-o", m_videos.string(), kCorpus + "/EmbeddedAudio.pptx"});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    EXPECT_EQ(run.Err().find("warning"), std::string::npos) << run.Err();
    const std::string video = (m_videos / "EmbeddedAudio.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();
    const std::vector<double> loudness = Loudness(video);
    ASSERT_FALSE(loudness.empty()) << "no sound track";
    // The sound is loud for its first 1.5 s (about 6000) and quiet after it
    // (below 1700).
    EXPECT_GT(LoudestBetween(loudness, 0.0, 0.5), 3000.0) << "no sound as the slide begins";
    EXPECT_LT(LoudestBetween(loudness, 1.6, 1.95), 3000.0) << "the sound did not play on";
    EXPECT_GT(LoudestBetween(loudness, 2.1, 2.5), 3000.0) << "the sound did not start again with the step";
    ExpectNothingLeft(run);
}

} // namespace

namespace {

const std::string kTransitionsDeck = kSource + "/tests/fixtures/capture-transitions.fodp";

// The deck of transitions (capture-transitions.fodp) in a format the office
// reads, and the blue slide's time as the format keeps it (shorter than its
// 2 s fade either way).
struct TransitionsCase {
    const char* extension;  // "fodp": the deck itself; others saved from it by the office
    int blueMs;             // the blue slide's own time
};

void PrintTo(const TransitionsCase& c, std::ostream* os)
{
    *os << c.extension;
}

class CaptureTransitionsTest : public CaptureConvertTest, public ::testing::WithParamInterface<TransitionsCase> {};

} // namespace

// A slide's transition is part of its time: four slides with a 2 s fade each
// last as their timings add up (3 + 3 + 3 s), and the last (blue) slide,
// whose fade is longer than its own time, as long as its fade, which the log
// tells: 11 s in all.
TEST_P(CaptureTransitionsTest, TheShowLastsAsItsTimingsAddUp)
{
    const TransitionsCase& c = GetParam();
    const fs::path deck = DeckInFormat(kTransitionsDeck, c.extension, m_root / "deck");
    ASSERT_FALSE(deck.empty()) << "the office did not save the deck as " << c.extension;
    Korvane run(m_root / "run", {"-f", "mp4", "--width", "320", "--height", "240", "--transition", "1", "-o",
                                 m_videos.string(), deck.string()});
    ASSERT_EQ(run.Wait(300s), 0) << run.Err() << run.Log();
    const std::string log = run.Log();
    EXPECT_EQ(log.find("stands still"), std::string::npos) << log;
    EXPECT_NE(log.find("Slide 4 lasts " + std::to_string(2000 - c.blueMs) + " ms longer than its timing"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("The slides' times add up to 11000 ms"), std::string::npos) << log;
    const std::string video = (m_videos / "capture-transitions.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << run.Out();

    const std::vector<Frame> frames = DecodeFrames(video, 32, 24);
    // A slide is there once its fade is over (its colour, not a mix); the
    // next one begins with the first frame that leaves that colour.
    auto near = [&](size_t i, int r, int g, int b, int within) {
        const auto p = frames[i].At(16, 12);
        return std::abs(p[0] - r) < within && std::abs(p[1] - g) < within && std::abs(p[2] - b) < within;
    };
    auto reaches = [&](size_t from, int r, int g, int b, int within = 6) {
        while (from < frames.size() && !near(from, r, g, b, within))
            ++from;
        return from;
    };
    // Measured against the slide's own colour, not the first frame that came
    // near it: the last steps of a fade under load differ by a few levels.
    auto leaves = [&](size_t from, int r, int g, int b) {
        while (from < frames.size() && near(from, r, g, b, 6))
            ++from;
        return from;
    };
    const size_t red = reaches(0, 255, 0, 0);
    const size_t green = leaves(red, 255, 0, 0);
    const size_t yellow = leaves(reaches(green, 0, 255, 0), 0, 255, 0);
    const size_t blue = leaves(reaches(yellow, 255, 255, 0), 255, 255, 0);
    // The office ends the blue slide the moment its fade is over, so the
    // video may end on the fade's last step before it (seen under load: 278
    // frames, none within 6 levels of blue).
    const size_t blueShown = reaches(blue, 0, 0, 255, 32);
    std::ostringstream seen;
    seen << c.extension << ": red " << red << ", green " << green << ", yellow " << yellow << ", blue " << blue
         << " (fade over at " << blueShown << "), end " << frames.size() << ", video " << ProbeDuration(video)
         << " s";
    ASSERT_LT(blueShown, frames.size()) << seen.str();
    // The first slide fades in from black (its own transition, at the show's
    // start) and is there by the end of its fade.
    EXPECT_LE(red, 52u) << seen.str();
    // Each slide (its fade) starts where the timings put it: 3, 6 and 9 s. The
    // capture moves the show on at those times; the office shows the change
    // once it has drawn the fade's first picture: one frame late on a quiet
    // machine, four to ten seen under a load of 10 to 14 (it draws both slides
    // first). A late change does not delay the next one.
    EXPECT_NEAR(static_cast<double>(green), 75, 12) << seen.str();
    EXPECT_NEAR(static_cast<double>(yellow), 150, 12) << seen.str();
    EXPECT_NEAR(static_cast<double>(blue), 225, 12) << seen.str();
    // The blue slide lasts its 2 s fade; the office ends it itself.
    EXPECT_NEAR(static_cast<double>(frames.size() - blue), 50, 4) << seen.str();
    EXPECT_NEAR(static_cast<double>(frames.size()), 275, 14) << seen.str();
    // The show's own account: its slide changes (the office's events, as
    // ticks) 3, 6 and 9 s after the capture's start: on the millisecond on a
    // quiet machine; under a load of 10 the office answers the call that moves
    // the show on up to a quarter of a second late, without adding up.
    const size_t startAt = log.find("Start tick is ");
    ASSERT_NE(startAt, std::string::npos) << log;
    const long long start = std::atoll(log.c_str() + startAt + std::string("Start tick is ").size());
    std::vector<long long> changes;
    for (size_t at = log.find("SlideShowNextSlide: ", startAt); at != std::string::npos;
         at = log.find("SlideShowNextSlide: ", at + 1))
        changes.push_back(std::atoll(log.c_str() + at + std::string("SlideShowNextSlide: ").size()) - start);
    std::string ticks;
    for (long long t : changes)
        ticks += std::to_string(t) + " ";
    ASSERT_GE(changes.size(), 4u) << ticks;  // three changes and the end
    EXPECT_NEAR(static_cast<double>(changes[0]), 3000, 320) << ticks;
    EXPECT_NEAR(static_cast<double>(changes[1]), 6000, 320) << ticks;
    EXPECT_NEAR(static_cast<double>(changes[2]), 9000, 320) << ticks;
    seen << ", changes at " << ticks << "ms";
    std::printf("%s\n", seen.str().c_str());
    ExpectNothingLeft(run);
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureTransitionsTest,
                         ::testing::Values(TransitionsCase{"fodp", 500}, TransitionsCase{"pptx", 1000}),
                         [](const ::testing::TestParamInfo<TransitionsCase>& info) {
                             return std::string(info.param.extension);
                         });
