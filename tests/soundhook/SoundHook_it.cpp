// The sound-hook library on real PulseAudio daemons started here: what a child
// process plays with the office's sound environment is recorded into a
// tick-named file while capture is enabled and only then, Mute decides whether
// it is also heard on the default output, and FreeDll leaves no module or
// daemon of ours behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "media/MediaTestFiles.h"
#include "platform/Process.h"
#include "platform/Ticks.h"
#include "pulse/LeftoverModules.h"
#include "pulse/PulseConnection.h"
#include "pulse/PulseDaemon.h"
#include "pulse/PulseRecorder.h"
#include "pulse/SoundEndpoint.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const std::string kLibrary = std::string(KORVANE_BINARY_DIR) + "/src/cli/libquenfar.so";

// The library as the program loads it: dlopen and its exports by name.
class Hook {
public:
    Hook()
    {
        m_handle = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_handle, nullptr) << ::dlerror();
    }
    ~Hook()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

    int InitDll(const std::string& folder) { return Proc<int (*)(const char*)>("InitDll")(folder.c_str()); }
    int Mute(int flag) { return Proc<int (*)(int)>("Mute")(flag); }
    int EnableCapture(int flag) { return Proc<int (*)(int)>("EnableCapture")(flag); }
    int FreeDll() { return Proc<int (*)()>("FreeDll")(); }
    std::string Error() { return Proc<const char* (*)()>("GetHookError")(); }

private:
    template <typename F>
    F Proc(const char* name)
    {
        auto proc = reinterpret_cast<F>(m_handle ? ::dlsym(m_handle, name) : nullptr);
        if (!proc)
            throw std::runtime_error(std::string("no export ") + name);
        return proc;
    }
    void* m_handle = nullptr;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
constexpr int kRate = 44100;
constexpr int kToneMs = 500;

// Half a second of 1 kHz at half scale, stereo.
void WriteTone(const std::string& path)
{
    std::vector<int16_t> samples;
    for (int i = 0; i < kRate * kToneMs / 1000; ++i) {
        const auto v = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000.0 * i / kRate));
        samples.push_back(v);
        samples.push_back(v);
    }
    mt_test::WriteWav(path, samples, 2, kRate);
}

// Plays file in a child process that has only the sound environment the office
// gets; returns once it has played.
void PlayLikeTheOffice(const std::string& file)
{
    std::vector<std::string> args = {"env"};
    for (const std::string& entry : pulse::SoundClientEnvironment())
        args.push_back(entry);
    args.insert(args.end(), {"paplay", file});
    platform::CChildProcess player;
    ASSERT_EQ(player.Start(args), 0);
    EXPECT_EQ(player.Wait(), 0);
}

struct Recording {
    uint32_t tick = 0;
    std::vector<int16_t> samples; // interleaved stereo
};

Recording ReadRecording(const std::string& path)
{
    Recording r;
    const std::string bytes = ReadFile(path);
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44)
        return r;
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    // The header's data size matches the file: the file was completed.
    uint32_t dataSize = 0;
    for (int i = 0; i < 4; ++i)
        dataSize |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[40 + i])) << (8 * i);
    EXPECT_EQ(dataSize, bytes.size() - 44);
    r.samples.resize((bytes.size() - 44) / 2);
    std::memcpy(r.samples.data(), bytes.data() + 44, r.samples.size() * 2);
    return r;
}

// The hook's recordings in folder: "<tick>.wav".
std::vector<Recording> Recordings(const std::string& folder)
{
    std::vector<Recording> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() != ".wav" || stem.empty() ||
            stem.find_first_not_of("0123456789") != std::string::npos)
            continue;
        Recording r = ReadRecording(entry.path().string());
        r.tick = static_cast<uint32_t>(std::stoul(stem));
        out.push_back(std::move(r));
    }
    return out;
}

// Milliseconds into the recording where it first gets loud, and how long it
// stays loud (first to last loud sample); empty when it is silent.
std::optional<std::pair<int64_t, int64_t>> LoudPart(const std::vector<int16_t>& samples)
{
    auto loud = [](int16_t s) { return std::abs(static_cast<int>(s)) > 4000; };
    auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end())
        return std::nullopt;
    auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    const int64_t begin = (first - samples.begin()) / 2;
    const int64_t end = (samples.rend() - last) / 2;
    return std::make_pair(begin * 1000 / kRate, (end - begin) * 1000 / kRate);
}

// A pulseaudio process started by this one.
bool OwnDaemonRuns()
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        pid_t parent = 0;
        if (stat >> pid >> comm >> state >> parent && parent == ::getpid() && comm == "(pulseaudio)")
            return true;
    }
    return false;
}

// PULSE_SERVER of this test process for a scope, so that the hook finds the
// test's daemon as the user's server.
class ScopedServer {
public:
    explicit ScopedServer(const std::string& server)
    {
        if (const char* old = std::getenv("PULSE_SERVER"))
            m_old = old;
        ::setenv("PULSE_SERVER", server.c_str(), 1);
    }
    ~ScopedServer()
    {
        if (m_old)
            ::setenv("PULSE_SERVER", m_old->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
    }

private:
    std::optional<std::string> m_old;
};

} // namespace

TEST(SoundHookLibrary, WithoutAServerRecordsOnAPrivateDaemonOnlyWhileCaptureIsOnAndStopsIt)
{
    test_support::TempDir dir;
    auto at = [&](const std::string& name) { return (dir.Path() / name).string(); };
    const std::string tone = at("tone.wav");
    WriteTone(tone);
    const std::string work = at("work") + "/";
    fs::create_directories(work);
    ScopedServer none("unix:" + at("no-server"));

    Hook hook;
    ASSERT_EQ(hook.InitDll(work), 1) << hook.Error();
    {
        pulse::CPulseConnection probe;
        std::string error;
        ASSERT_TRUE(probe.Connect(pulse::PrivateServerString(), 5000, error)) << error;
        EXPECT_TRUE(probe.FindSink(pulse::OwnSinkName()));
    }
    EXPECT_EQ(hook.Mute(0), 1); // no output to be heard on: nothing to do

    PlayLikeTheOffice(tone); // not captured
    EXPECT_TRUE(Recordings(work).empty());

    const uint32_t enabled = platform::GetTickCount();
    ASSERT_EQ(hook.EnableCapture(1), 1);
    const uint32_t playStart = platform::GetTickCount();
    PlayLikeTheOffice(tone);
    const uint32_t playEnd = platform::GetTickCount();
    ASSERT_EQ(hook.EnableCapture(0), 1);
    PlayLikeTheOffice(tone); // not captured either
    ASSERT_EQ(hook.FreeDll(), 1);

    auto recordings = Recordings(work);
    ASSERT_EQ(recordings.size(), 1u);
    const Recording& r = recordings.front();
    // Named by the tick of its first sample: not before capture was enabled,
    // at most a fragment after the stream was ready.
    EXPECT_GE(static_cast<int64_t>(r.tick), static_cast<int64_t>(enabled));
    EXPECT_LE(static_cast<int64_t>(r.tick), static_cast<int64_t>(playStart) + 50);
    auto loud = LoudPart(r.samples);
    ASSERT_TRUE(loud);
    const int64_t toneAt = static_cast<int64_t>(r.tick) + loud->first;
    EXPECT_GE(toneAt, static_cast<int64_t>(playStart) - 100);
    EXPECT_LE(toneAt, static_cast<int64_t>(playEnd) - kToneMs + 150);
    EXPECT_NEAR(loud->second, kToneMs, 30);

    EXPECT_FALSE(fs::exists(pulse::PrivateDaemonFolder()));
    EXPECT_FALSE(OwnDaemonRuns());
}

TEST(SoundHookLibrary, OnTheUsersServerMuteDecidesWhatTheOutputHearsAndFreeUnloadsOurModules)
{
    test_support::TempDir dir;
    auto at = [&](const std::string& name) { return (dir.Path() / name).string(); };
    const std::string tone = at("tone.wav");
    WriteTone(tone);
    const std::string work = at("work") + "/";
    fs::create_directories(work);

    // The user's server, with a default output of its own.
    pulse::CPulseDaemon user;
    std::string error;
    ASSERT_TRUE(user.Start(at("user"), 30000, error)) << error;
    pulse::CPulseConnection control;
    ASSERT_TRUE(control.Connect(user.ServerString(), 5000, error)) << error;
    ASSERT_TRUE(control.LoadModule("module-null-sink", "sink_name=speakers", error)) << error;
    const auto modulesBefore = control.ListModules();
    ScopedServer server(user.ServerString());

    // What the user hears.
    pulse::CPulseRecorder speakers(control);
    ASSERT_TRUE(speakers.Start("speakers.monitor", [&](uint32_t) { return at("heard.wav"); }, error)) << error;

    Hook hook;
    ASSERT_EQ(hook.InitDll(work), 1) << hook.Error();
    EXPECT_EQ(control.ListModules().size(), modulesBefore.size() + 1);
    ASSERT_EQ(hook.EnableCapture(1), 1);
    ASSERT_EQ(hook.Mute(1), 1);
    PlayLikeTheOffice(tone);
    ASSERT_TRUE(speakers.Stop());
    EXPECT_FALSE(LoudPart(ReadRecording(at("heard.wav")).samples)) << "muted, yet heard";
    fs::remove(at("heard.wav"));

    ASSERT_TRUE(speakers.Start("speakers.monitor", [&](uint32_t) { return at("heard.wav"); }, error)) << error;
    ASSERT_EQ(hook.Mute(0), 1);
    // The loopback buffers before it plays: the tone may reach the speakers
    // only after a later play has started.
    auto heardSoFar = [&] {
        const std::string bytes = ReadFile(at("heard.wav"));
        std::vector<int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
        std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
        return LoudPart(samples).has_value();
    };
    bool heard = false;
    for (int plays = 0; plays < 10 && !heard; ++plays) {
        PlayLikeTheOffice(tone);
        heard = heardSoFar();
    }
    ASSERT_EQ(hook.FreeDll(), 1);
    ASSERT_TRUE(speakers.Stop());
    EXPECT_TRUE(heard) << "not muted, yet not heard";

    auto recordings = Recordings(work);
    ASSERT_EQ(recordings.size(), 1u);
    auto loud = LoudPart(recordings.front().samples);
    ASSERT_TRUE(loud);
    EXPECT_GE(loud->second, 2 * kToneMs) << "both plays recorded";
    EXPECT_EQ(control.ListModules(), modulesBefore);
    EXPECT_FALSE(fs::exists(pulse::PrivateDaemonFolder())) << "a reachable server needs no daemon of ours";
}

// A conversion killed with SIGKILL left its sink and loopback in the user's
// server: the next one removes them as it starts, and keeps the modules of a
// process that still runs and those of others.
TEST(SoundHookLibrary, StartingUnloadsTheModulesThatEndedConversionsLeftInTheServer)
{
    test_support::TempDir dir;
    auto at = [&](const std::string& name) { return (dir.Path() / name).string(); };
    const std::string work = at("work") + "/";
    fs::create_directories(work);
    pulse::CPulseDaemon user;
    std::string error;
    ASSERT_TRUE(user.Start(at("user"), 30000, error)) << error;
    pulse::CPulseConnection control;
    ASSERT_TRUE(control.Connect(user.ServerString(), 5000, error)) << error;

    // A process that has ended (reaped: its pid is free).
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    ASSERT_FALSE(pulse::ProcessExists(ended));
    const std::string dead = "korvane_" + std::to_string(ended);
    const std::string alive = "korvane_" + std::to_string(::getppid());

    auto load = [&](const std::string& name, const std::string& argument) {
        const auto index = control.LoadModule(name, argument, error);
        EXPECT_TRUE(index) << error;
        return index.value_or(0);
    };
    const uint32_t speakers = load("module-null-sink", "sink_name=speakers");
    const uint32_t deadSink = load("module-null-sink", "sink_name=" + dead + " rate=44100 channels=2");
    const uint32_t deadLoop =
        load("module-loopback", "source=" + dead + ".monitor sink=speakers source_dont_move=true sink_dont_move=true");
    const uint32_t liveSink = load("module-null-sink", "sink_name=" + alive);
    const uint32_t liveLoop = load("module-loopback", "source=" + alive + ".monitor sink=speakers");
    ScopedServer server(user.ServerString());

    Hook hook;
    ASSERT_EQ(hook.InitDll(work), 1) << hook.Error();
    const std::vector<uint32_t> during = control.ListModules();
    auto has = [&](uint32_t index) { return std::find(during.begin(), during.end(), index) != during.end(); };
    EXPECT_FALSE(has(deadSink)) << "the ended conversion's sink stays";
    EXPECT_FALSE(has(deadLoop)) << "the ended conversion's loopback stays";
    EXPECT_TRUE(has(liveSink) && has(liveLoop)) << "a running conversion's modules went";
    EXPECT_TRUE(has(speakers)) << "the user's own sink went";
    EXPECT_TRUE(control.FindSink(pulse::OwnSinkName())) << "ours is loaded after the tidying";
    ASSERT_EQ(hook.FreeDll(), 1);
    EXPECT_FALSE(control.FindSink(pulse::OwnSinkName()));
    EXPECT_TRUE(control.FindSink(alive));
}
