#pragma once
// The music preview: a background-music file decoded with the media reader and
// played on a thread of its own through a PulseAudio wave output, in a ring of
// six buffers of 512 ms, until the file ends or the user stops it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media/FFReader.h"

namespace pulse {
class CPulseConnection;
class CPulseWaveOut;
} // namespace pulse

namespace ui {

// Where the preview plays: a server string and a sink; empty = the client
// library's defaults (the user's sound server and its default sink).
struct SoundOutput {
    std::string server;
    std::string sink;
};

class CMusicPreviewPlayer {
public:
    explicit CMusicPreviewPlayer(SoundOutput output = {});
    ~CMusicPreviewPlayer();
    CMusicPreviewPlayer(const CMusicPreviewPlayer&) = delete;
    CMusicPreviewPlayer& operator=(const CMusicPreviewPlayer&) = delete;

    // True when the file has an audio stream of non-zero duration.
    bool OpenPreview(const std::string& path);
    // Starts the playback thread on the opened file; false (the reason in
    // GetLastError) when there is nothing to play or the sound server cannot
    // be reached.
    bool PlayPreview();
    // Ends playback at once, waiting at most 500 ms for the thread, and closes
    // the file.
    void StopPreview();
    // Set while playing; cleared by the thread when the file has played out.
    bool IsPlaying() const { return m_playing.load() != 0; }
    std::string GetLastError() const;

    // Sound is there to be previewed: the file opens with the reader and has
    // an audio stream of non-zero duration.
    static bool HasPlayableSound(const std::string& path);

    static constexpr int kBufferCount = 6;
    static constexpr int kBufferMs = 512;
    static constexpr int kReadFrames = 2048;

private:
    void PlaybackThread();
    // Waits up to timeoutMs for the thread's end and joins it; false when it
    // still runs.
    bool WaitForThread(int timeoutMs);
    void SetError(const std::string& error);

    SoundOutput m_output;
    std::atomic<int32_t> m_playing{0};
    std::atomic<bool> m_stop{false};  // set by StopPreview: queued sound is dropped
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_threadEnded = true;
    std::string m_error;
    bool m_hasAudio = false;
    CFFReader m_reader;
    std::unique_ptr<pulse::CPulseConnection> m_connection;
    std::unique_ptr<pulse::CPulseWaveOut> m_out;
};

} // namespace ui
