// The music preview player and its playback thread.
#include "ui/MusicPreviewPlayer.h"

#include <chrono>
#include <vector>

#include "diagnostics/Log.h"
#include "media/CodecIds.h"
#include "pulse/PulseConnection.h"
#include "pulse/PulseWaveOut.h"

namespace ui {

namespace {

constexpr int kStopWaitMs = 500;
constexpr int kConnectTimeoutMs = 5000;
constexpr int32_t kSampleFormatS16 = 1;  // stored numbering: signed 16-bit

// What the reader delivers: 44.1 kHz stereo, signed 16-bit.
AVFileParams WantedSound()
{
    AVFileParams wanted;
    wanted.videoCodec = 0;
    wanted.audioCodec = codec_id::PCM_S16LE;
    wanted.sampleRate = 44100;
    wanted.channels = 2;
    return wanted;
}

} // namespace

CMusicPreviewPlayer::CMusicPreviewPlayer(SoundOutput output) : m_output(std::move(output)) {}

CMusicPreviewPlayer::~CMusicPreviewPlayer()
{
    StopPreview();
    // The thread has seen the stop; it ends within one wait step.
    if (m_thread.joinable())
        m_thread.join();
}

bool CMusicPreviewPlayer::HasPlayableSound(const std::string& path)
{
    CFFReader reader;
    const AVFileParams wanted = WantedSound();
    return SUCCEEDED(reader.Open(path, &wanted, kSampleFormatS16)) && reader.HasAudio() &&
           reader.GetAudioDuration() > 0;
}

bool CMusicPreviewPlayer::OpenPreview(const std::string& path)
{
    m_stop = true;
    m_playing = 0;
    if (!WaitForThread(kStopWaitMs)) {
        SetError("the previous preview has not ended yet");
        return false;
    }
    m_reader.Close();
    m_hasAudio = false;
    const AVFileParams wanted = WantedSound();
    if (FAILED(m_reader.Open(path, &wanted, kSampleFormatS16)) || !m_reader.HasAudio()) {
        m_reader.Close();
        SetError("'" + path + "' cannot be read");
        return false;
    }
    if (m_reader.GetAudioDuration() == 0) {
        LogTrace("\tNo audio stream present in '%s'", path);
        m_reader.Close();
        SetError("'" + path + "' has no sound");
        return false;
    }
    m_hasAudio = true;
    return true;
}

bool CMusicPreviewPlayer::PlayPreview()
{
    if (!m_hasAudio || !m_reader.IsOpen()) {
        SetError("no file with sound is open");
        return false;
    }
    if (!WaitForThread(kStopWaitMs))
        return false;
    // The sound server is reached here, so that the page can say when it cannot
    // be; the thread then only writes.
    std::string error;
    if (!m_connection || !m_connection->IsConnected()) {
        m_out.reset();
        m_connection = std::make_unique<pulse::CPulseConnection>();
        if (!m_connection->Connect(m_output.server, kConnectTimeoutMs, error)) {
            LogTrace("Error opening audio output");
            SetError("the sound server cannot be reached: " + error);
            m_connection.reset();
            return false;
        }
    }
    if (!m_out)
        m_out = std::make_unique<pulse::CPulseWaveOut>(*m_connection);
    const int32_t channels = m_reader.GetChannelsDelivered();
    const uint32_t rate = 44100;
    if (!m_out->Open(m_output.sink, rate, static_cast<uint8_t>(channels), kReadFrames * channels * 2u, error)) {
        LogTrace("Error opening audio output");
        SetError("the sound server cannot play: " + error);
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        m_threadEnded = false;
    }
    m_stop = false;
    m_playing = 1;
    try {
        m_thread = std::thread(&CMusicPreviewPlayer::PlaybackThread, this);
    } catch (const std::system_error&) {
        m_playing = 0;
        m_threadEnded = true;
        m_out->Close();
        return false;
    }
    return true;
}

void CMusicPreviewPlayer::StopPreview()
{
    m_stop = true;
    m_playing = 0;
    if (WaitForThread(kStopWaitMs))
        m_reader.Close();  // only once the thread no longer reads it
    m_hasAudio = false;
}

bool CMusicPreviewPlayer::WaitForThread(int timeoutMs)
{
    if (!m_thread.joinable())
        return true;
    std::unique_lock lock(m_lock);
    if (!m_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_threadEnded; }))
        return false;
    lock.unlock();
    m_thread.join();
    return true;
}

std::string CMusicPreviewPlayer::GetLastError() const
{
    std::lock_guard lock(const_cast<std::mutex&>(m_lock));
    return m_error;
}

void CMusicPreviewPlayer::SetError(const std::string& error)
{
    std::lock_guard lock(m_lock);
    m_error = error;
}

void CMusicPreviewPlayer::PlaybackThread()
{
    const int32_t channels = m_reader.GetChannelsDelivered();
    const int32_t sampleSize = 2;
    const uint32_t bytesPerSecond = static_cast<uint32_t>(channels * sampleSize) * 44100u;
    const size_t bufferBytes = static_cast<size_t>(bytesPerSecond) * kBufferMs / 1000;
    const size_t frameBytes = static_cast<size_t>(channels * sampleSize);
    std::vector<std::vector<uint8_t>> buffers;
    try {
        buffers.assign(kBufferCount, std::vector<uint8_t>(bufferBytes));
    } catch (const std::bad_alloc&) {
        LogTrace("Error initializing audio output: channels=%d; sps=%d; SampleSize=%d", channels, 44100, sampleSize);
        buffers.clear();
    }
    uint64_t endOf[kBufferCount] = {};
    uint64_t queued = 0;
    int written = 0;
    const size_t readFrames = std::min<size_t>(kReadFrames, bufferBytes / frameBytes);
    for (int i = 0; !buffers.empty() && m_playing.load(); i = (i + 1) % kBufferCount) {
        const int64_t frames = m_reader.ReadAudio(buffers[i].data(), static_cast<int64_t>(readFrames), false);
        if (frames <= 0 || !m_playing.load())
            break;
        const size_t size = static_cast<size_t>(frames) * frameBytes;
        if (!m_out->Write(buffers[i].data(), size)) {
            LogTrace("Error writing audio output");
            break;
        }
        queued += size;
        endOf[i] = queued;
        ++written;
        // From the fifth buffer on, wait until an older one has played.
        if (written >= 5) {
            const int older = i >= 3 ? i - 3 : i + 2;
            while (m_playing.load() && m_out->PlayedBytes() < endOf[older])
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // At the end of the file what is queued plays out; a stop drops it.
    if (!m_stop.load() && written > 0)
        m_out->Drain(kBufferCount * kBufferMs + 2000, &m_stop);
    m_out->Close();
    m_playing = 0;
    std::lock_guard lock(m_lock);
    m_threadEnded = true;
    m_ended.notify_all();
}

} // namespace ui
