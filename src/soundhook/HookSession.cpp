#include "soundhook/HookSession.h"

#include <unistd.h>

#include "platform/Ticks.h"
#include "pulse/LeftoverModules.h"
#include "pulse/SoundEndpoint.h"

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kDaemonStartTimeoutMs = 30000;
constexpr int kMonitorStartTimeoutMs = 5000;

} // namespace

CHookSession::~CHookSession()
{
    std::string ignored;
    Free(ignored);
}

bool CHookSession::Init(const std::string& workFolder, std::string& error)
{
    Free(error);
    error.clear();
    m_folder = workFolder;
    if (m_folder.empty() || m_folder.back() != '/')
        m_folder += '/';
    if (::access(m_folder.c_str(), W_OK) != 0) {
        error = "the work folder " + m_folder + " cannot be written";
        return false;
    }

    std::string userError;
    if (m_connection.Connect({}, kConnectTimeoutMs, userError)) {
        m_outputSink = m_connection.DefaultSinkName();
    } else {
        m_daemon = std::make_unique<pulse::CPulseDaemon>();
        std::string daemonError;
        if (!m_daemon->Start(pulse::PrivateDaemonFolder(), kDaemonStartTimeoutMs, daemonError) ||
            !m_connection.Connect(m_daemon->ServerString(), kConnectTimeoutMs, daemonError)) {
            error = "no sound server (" + userError + ") and no private one: " + daemonError;
            Free(userError);
            return false;
        }
    }

    // What a conversion killed before it could unload its sink left in the
    // server goes first.
    m_notes = pulse::UnloadLeftoverModules(m_connection);

    m_sinkName = pulse::OwnSinkName();
    if (m_connection.FindSink(m_sinkName)) {
        error = "a sink named " + m_sinkName + " exists already";
        Free(userError);
        return false;
    }
    m_sinkModule = m_connection.LoadModule(
        "module-null-sink", "sink_name=" + m_sinkName + " rate=44100 channels=2 sink_properties=device.description=Korvane",
        error);
    if (!m_sinkModule) {
        Free(userError);
        return false;
    }
    // A sink without playback is idle, and the monitor of an idle sink delivers
    // no samples: the recordings would lose the pauses between sounds. A silent
    // stream keeps the sink running, so a recording runs on the sink's clock.
    m_keepAlive = std::make_unique<pulse::CPulsePlayer>(m_connection);
    if (!m_keepAlive->Start(m_sinkName, &pulse::CPulsePlayer::Silence, error)) {
        Free(userError);
        return false;
    }
    // The sink's monitor delivers nothing for about 1.5 s after the first
    // recording stream connects, and what was played meanwhile never comes.
    // A listener that reads and drops the monitor from now on has it running
    // by the time a recording starts.
    m_listener = std::make_unique<pulse::CPulseRecorder>(m_connection);
    if (!m_listener->Start(m_sinkName + ".monitor", [](uint32_t) { return std::string(); }, error)) {
        Free(userError);
        return false;
    }
    // Not delivering in time is no failure: recordings are named by their
    // first samples, so they keep their place; only a sound played before the
    // monitor runs would be missing.
    m_listener->WaitForFirstSamples(kMonitorStartTimeoutMs);
    m_recorder = std::make_unique<pulse::CPulseRecorder>(m_connection);
    return true;
}

bool CHookSession::Mute(bool mute, std::string& error)
{
    if (!m_sinkModule) {
        error = "the sound hook is not initialized";
        return false;
    }
    if (mute) {
        if (m_loopbackModule)
            m_connection.UnloadModule(*m_loopbackModule);
        m_loopbackModule.reset();
        return true;
    }
    if (m_loopbackModule || m_outputSink.empty() || m_outputSink == m_sinkName)
        return true;
    m_loopbackModule = m_connection.LoadModule("module-loopback",
                                               "source=" + m_sinkName + ".monitor sink=" + m_outputSink +
                                                   " source_dont_move=true sink_dont_move=true latency_msec=100",
                                               error);
    return m_loopbackModule.has_value();
}

bool CHookSession::EnableCapture(bool enable, std::string& error)
{
    if (!m_recorder) {
        error = "the sound hook is not initialized";
        return false;
    }
    if (!enable) {
        if (!m_recorder->Stop()) {
            error = m_recorder->LastError();
            return false;
        }
        return true;
    }
    if (m_recorder->IsRecording())
        return true;
    const std::string folder = m_folder;
    const uint32_t enabledAt = platform::GetTickCount();
    auto pathAtStart = [folder, enabledAt](uint32_t msAgo) {
        // Named by the tick of its first sample (never before capture was
        // enabled); two recordings never share a name: a later one moves on a
        // millisecond.
        uint32_t tick = platform::GetTickCount() - msAgo;
        if (static_cast<int32_t>(tick - enabledAt) < 0)
            tick = enabledAt;
        std::string path = folder + std::to_string(tick) + ".wav";
        while (::access(path.c_str(), F_OK) == 0)
            path = folder + std::to_string(++tick) + ".wav";
        return path;
    };
    return m_recorder->Start(m_sinkName + ".monitor", pathAtStart, error);
}

bool CHookSession::Free(std::string& error)
{
    bool ok = true;
    if (m_recorder) {
        if (!m_recorder->Stop()) {
            error = m_recorder->LastError();
            ok = false;
        }
        m_recorder.reset();
    }
    m_listener.reset();
    m_keepAlive.reset();
    if (m_loopbackModule)
        m_connection.UnloadModule(*m_loopbackModule);
    m_loopbackModule.reset();
    if (m_sinkModule)
        m_connection.UnloadModule(*m_sinkModule);
    m_sinkModule.reset();
    m_connection.Disconnect();
    if (m_daemon)
        m_daemon->Stop();
    m_daemon.reset();
    m_outputSink.clear();
    return ok;
}
