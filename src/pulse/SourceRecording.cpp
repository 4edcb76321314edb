// Recording a PulseAudio source for the conversion: see SourceRecording.h.
#include "pulse/SourceRecording.h"

#include <time.h>

#include <atomic>
#include <memory>
#include <utility>

#include "pulse/PulseConnection.h"
#include "pulse/PulseRecorder.h"
#include "pulse/WavShift.h"

namespace pulse {

namespace {

constexpr int kConnectTimeoutMs = 5000;

// The tick clock of the program (monotonic milliseconds, 32 bits).
uint32_t TickNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000);
}

class CSourceRecording : public platform::CAbstractSoundRecording {
public:
    bool Start(const std::string& server, const std::string& source, const std::string& path, std::string& error)
    {
        if (!m_connection.Connect(server, kConnectTimeoutMs, error))
            return false;
        return m_recorder.Start(
            source,
            [this, path](uint32_t msAgo) {
                m_firstTick = TickNow() - msAgo;
                return path;
            },
            error);
    }

    bool Stop(uint32_t firstSampleTick, std::string& error) override
    {
        const bool stopped = m_recorder.Stop();
        const std::string path = m_recorder.GetPath();
        m_connection.Disconnect();
        if (!stopped) {
            error = m_recorder.LastError();
            return false;
        }
        if (path.empty())
            return true;
        // Positive: the recording began before the moment asked for.
        const int64_t early = static_cast<int32_t>(firstSampleTick - m_firstTick.load());
        return ShiftWavStart(path, early, error);
    }

private:
    CPulseConnection m_connection;
    CPulseRecorder m_recorder{m_connection};
    std::atomic<uint32_t> m_firstTick{0};
};

} // namespace

platform::SoundRecordingOpener SourceRecordingOpener(std::string server, std::string source)
{
    return [server = std::move(server), source = std::move(source)](
               const std::string& path, std::string& error) -> std::unique_ptr<platform::CAbstractSoundRecording> {
        auto recording = std::make_unique<CSourceRecording>();
        if (!recording->Start(server, source, path, error))
            return nullptr;
        return recording;
    };
}

} // namespace pulse
