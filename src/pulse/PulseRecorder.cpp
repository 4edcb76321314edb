/*
 * Records a 44.1 kHz stereo 16-bit source into a WAV file. Start connects a record stream and
 * waits until it is ready; OnRead then runs Read on the main loop thread, which on the first
 * samples asks PathAtStart for the file, opens it and writes every fragment. m_path and m_error
 * are shared with caller threads under m_lock, and m_started is atomic for WaitForFirstSamples.
 * Stop destroys the stream under the main loop lock before it touches the file.
 */
#include "pulse/PulseRecorder.h"

#include <chrono>
#include <thread>
#include <utility>

namespace pulse {

namespace {

constexpr pa_sample_spec kSpec = {PA_SAMPLE_S16LE, 44100, 2};

} // namespace

bool CPulseRecorder::Start(const std::string& source, PathAtStart pathAtStart, std::string& error)
{
    Stop();
    pa_threaded_mainloop* loop = m_connection.Mainloop();
    pa_context* context = m_connection.Context();
    if (!loop || !context) {
        error = "not connected to a sound server";
        return false;
    }
    m_pathAtStart = std::move(pathAtStart);
    m_started = false;
    {
        // Cleared before the stream exists, as Read may set them as soon as the stream connects.
        std::lock_guard guard(m_lock);
        m_path.clear();
        m_error.clear();
    }
    CPulseConnection::Lock lock(loop);
    m_stream.reset(pa_stream_new(context, "Korvane recording", &kSpec, nullptr));
    if (!m_stream) {
        error = pa_strerror(pa_context_errno(context));
        return false;
    }
    pa_stream* stream = m_stream.get();
    pa_stream_set_state_callback(stream, &CPulseRecorder::OnState, this);
    pa_stream_set_read_callback(stream, &CPulseRecorder::OnRead, this);
    // Small fragments: the file follows the sound closely.
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = static_cast<uint32_t>(-1);
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    // 20 ms at 176400 bytes a second gives fragments of 3528 bytes; -1 leaves the other sizes to
    // the server.
    attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20000, &kSpec));
    // ADJUST_LATENCY makes the server size its latency by fragsize; DONT_MOVE keeps the stream on
    // this source instead of letting it be moved.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, source.empty() ? nullptr : source.c_str(), &attributes, flags) < 0) {
        error = pa_strerror(pa_context_errno(context));
        m_stream.reset();
        return false;
    }
    std::string reason;
    if (!m_connection.WaitStreamReady(stream, reason)) {
        error = "recording " + source + ": " + reason;
        m_stream.reset();
        return false;
    }
    // WaitStreamReady releases the lock while it waits, so Read may already have run and failed to
    // create the file; that failure fails Start too.
    std::lock_guard guard(m_lock);
    if (m_error.empty())
        return true;
    error = m_error;
    m_stream.reset();
    m_file.Close();
    return false;
}

bool CPulseRecorder::WaitForFirstSamples(int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every 10 ms; a stream stopped meanwhile ends the wait.
    while (!m_started.load()) {
        if (!m_stream || std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool CPulseRecorder::Stop()
{
    if (!m_stream)
        return true;
    {
        CPulseConnection::Lock lock(m_connection.Mainloop());
        m_stream.reset(); // no callback runs after this
    }
    if (!m_started) {
        // Stopped before any sample came: an empty recording, so that every
        // recording leaves its file.
        m_started = true;
        // msAgo 0: the recording starts now, with no samples.
        const std::string path = m_pathAtStart(0);
        std::lock_guard guard(m_lock);
        m_path = path;
        if (!path.empty() && !m_file.Open(path, kSpec.rate, kSpec.channels))
            m_error = "cannot create " + path;
    }
    const bool hadFile = m_file.IsOpen();
    // A file that never opened, as with an empty path, counts as closed.
    const bool closed = !hadFile || m_file.Close();
    std::lock_guard guard(m_lock);
    // The first error is kept; a close failure only fills an empty one.
    if (!closed && m_error.empty())
        m_error = "cannot write " + m_path;
    return m_error.empty();
}

std::string CPulseRecorder::GetPath()
{
    std::lock_guard guard(m_lock);
    return m_path;
}

std::string CPulseRecorder::LastError()
{
    std::lock_guard guard(m_lock);
    return m_error;
}

void CPulseRecorder::OnState(pa_stream* stream, void* self)
{
    (void)stream;
    auto* recorder = static_cast<CPulseRecorder*>(self);
    pa_threaded_mainloop_signal(recorder->m_connection.Mainloop(), 0);
}

void CPulseRecorder::OnRead(pa_stream* stream, size_t, void* self)
{
    static_cast<CPulseRecorder*>(self)->Read(stream);
}

void CPulseRecorder::Read(pa_stream* stream)
{
    // Drains every queued fragment in one callback; each successful peek is followed by a drop.
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t size = 0;
        if (pa_stream_peek(stream, &data, &size) < 0 || size == 0)
            return;
        if (!m_started) {
            // A monitor source delivers nothing for a while after a recording
            // stream connects (measured: about 1.5 s), and what the sink played
            // meanwhile is not delivered later. So the recording starts with
            // its first samples, and the file is named by their time, not by
            // the time the stream became ready.
            m_started = true;
            // The first chunk's duration: 3528 bytes are 20000 µs, so msAgo is 20, the age of its
            // first sample when the chunk arrives.
            const uint32_t msAgo = static_cast<uint32_t>(pa_bytes_to_usec(size, &kSpec) / 1000);
            const std::string path = m_pathAtStart(msAgo);
            std::lock_guard guard(m_lock);
            m_path = path;
            if (!path.empty() && !m_file.Open(path, kSpec.rate, kSpec.channels))
                m_error = "cannot create " + path;
        }
        if (m_file.IsOpen()) {
            const bool written = data ? m_file.Write(data, size) : m_file.WriteSilence(size); // a hole is silence
            if (!written) {
                std::lock_guard guard(m_lock);
                if (m_error.empty())
                    m_error = "cannot write " + m_path;
            }
        }
        // The fragment is dropped even when no file is open, so an empty path reads and discards
        // the samples.
        pa_stream_drop(stream);
    }
}

} // namespace pulse
