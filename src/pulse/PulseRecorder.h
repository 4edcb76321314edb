#pragma once
// Records a source of a PulseAudio server (a sink's monitor, a microphone) into
// a WAV file, 44.1 kHz stereo 16-bit. The file is created when the stream is
// ready, and its path is asked for at that moment (it may name the time): the
// first sample of the stream is the one the source produces next. (The
// monitor of an idle sink produces nothing; keep the sink running when the
// recording must run on the clock, see CPulsePlayer::Silence.)
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "pulse/PulseConnection.h"
#include "pulse/WavFileWriter.h"

namespace pulse {

class CPulseRecorder {
public:
    // Path of the file for a recording whose first sample was taken msAgo
    // milliseconds ago (asked on the main loop thread when the first samples
    // arrive). An empty path reads the samples and drops them.
    using PathAtStart = std::function<std::string(uint32_t msAgo)>;

    explicit CPulseRecorder(CPulseConnection& connection) : m_connection(connection) {}
    CPulseRecorder(const CPulseRecorder&) = delete;
    CPulseRecorder& operator=(const CPulseRecorder&) = delete;
    ~CPulseRecorder() { Stop(); }

    // Starts recording source (empty: the server's default source). False
    // with a reason when the stream cannot be set up.
    bool Start(const std::string& source, PathAtStart pathAtStart, std::string& error);
    // Ends the recording; the file is complete on return. False when it could
    // not be written (the reason in LastError).
    bool Stop();
    bool IsRecording() const { return m_stream != nullptr; }
    // Waits until the first samples came; false when none came in time.
    bool WaitForFirstSamples(int timeoutMs) const;
    // Path of the current or last file; empty before the first samples came.
    std::string GetPath();
    std::string LastError();

private:
    static void OnState(pa_stream* stream, void* self);
    static void OnRead(pa_stream* stream, size_t bytes, void* self);
    void Read(pa_stream* stream);

    CPulseConnection& m_connection;
    StreamPtr m_stream;
    PathAtStart m_pathAtStart;
    CWavFileWriter m_file;
    std::atomic<bool> m_started{false}; // the first samples came (set on the main loop thread)
    std::mutex m_lock; // path and error, read by other threads
    std::string m_path;
    std::string m_error;
};

} // namespace pulse
