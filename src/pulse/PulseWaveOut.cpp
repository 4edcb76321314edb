// The PulseAudio wave output.
#include "pulse/PulseWaveOut.h"

#include <chrono>
#include <thread>

namespace pulse {

bool CPulseWaveOut::Open(const std::string& sink, uint32_t rate, uint8_t channels, size_t startBytes,
                         std::string& error)
{
    Close();
    pa_threaded_mainloop* loop = m_connection.Mainloop();
    pa_context* context = m_connection.Context();
    if (!loop || !context) {
        error = "not connected to a sound server";
        return false;
    }
    const pa_sample_spec spec = {PA_SAMPLE_S16LE, rate, channels};
    if (!pa_sample_spec_valid(&spec)) {
        error = "unusable sample format";
        return false;
    }
    // 2 bytes per sample and channel: 48000 Hz stereo gives 192000.
    m_bytesPerSecond = rate * channels * 2u;
    // A short queue that starts as soon as the first block is in (the server's
    // default would wait for two seconds of sound).
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    // A target queue of half a second; prebuf set to startBytes lets playback begin once that many
    // bytes are in.
    attr.tlength = m_bytesPerSecond / 2;
    attr.prebuf = static_cast<uint32_t>(startBytes);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);

    CPulseConnection::Lock lock(loop);
    m_stream.reset(pa_stream_new(context, "Korvane music preview", &spec, nullptr));
    if (!m_stream) {
        error = pa_strerror(pa_context_errno(context));
        return false;
    }
    pa_stream* stream = m_stream.get();
    pa_stream_set_state_callback(stream, &CPulseWaveOut::OnState, this);
    // Interpolated timing with automatic updates lets PlayedBytes read a running clock between the
    // server's reports.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream, sink.empty() ? nullptr : sink.c_str(), &attr, flags, nullptr, nullptr) <
        0) {
        error = pa_strerror(pa_context_errno(context));
        m_stream.reset();
        return false;
    }
    std::string reason;
    if (m_connection.WaitStreamReady(stream, reason))
        return true;
    error = "playing into " + (sink.empty() ? std::string("the default sink") : sink) + ": " + reason;
    m_stream.reset();
    return false;
}

bool CPulseWaveOut::Write(const void* data, size_t size)
{
    if (!m_stream)
        return false;
    CPulseConnection::Lock lock(m_connection.Mainloop());
    // Writes only into a ready stream; a failed or terminated one takes no more data.
    if (pa_stream_get_state(m_stream.get()) != PA_STREAM_READY)
        return false;
    return pa_stream_write(m_stream.get(), data, size, nullptr, 0, PA_SEEK_RELATIVE) == 0;
}

uint64_t CPulseWaveOut::PlayedBytes()
{
    if (!m_stream)
        return 0;
    CPulseConnection::Lock lock(m_connection.Mainloop());
    pa_usec_t usec = 0;
    // Fails until timing information has arrived, and 0 is returned then.
    if (pa_stream_get_time(m_stream.get(), &usec) < 0)
        return 0;
    // Time to bytes: 2.5 s (2500000 µs) at 192000 bytes a second is 480000.
    return usec * m_bytesPerSecond / 1000000u;
}

bool CPulseWaveOut::Drain(int timeoutMs, const std::atomic<bool>* cancel)
{
    if (!m_stream)
        return false;
    pa_threaded_mainloop* loop = m_connection.Mainloop();
    CPulseConnection::Lock lock(loop);
    // No completion callback; the loop below reads the operation's state instead.
    OperationPtr operation(pa_stream_drain(m_stream.get(), nullptr, nullptr));
    if (!operation)
        return false;
    // The state callback and the timing updates wake the wait; the time limit
    // holds even when nothing does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
        // On timeout or cancel the operation is left running; its handle only drops the reference.
        if (std::chrono::steady_clock::now() >= deadline || (cancel && cancel->load()))
            return false;
        // The lock is released while sleeping so the main loop thread can process the drain; each
        // 20 ms round rechecks the deadline and cancel.
        pa_threaded_mainloop_unlock(loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pa_threaded_mainloop_lock(loop);
    }
    // A drain that ended in any state but DONE, such as one cancelled when the stream went away,
    // gives false.
    return pa_operation_get_state(operation.get()) == PA_OPERATION_DONE;
}

void CPulseWaveOut::Close()
{
    if (!m_stream)
        return;
    pa_threaded_mainloop* loop = m_connection.Mainloop();
    CPulseConnection::Lock lock(loop);
    // The server has removed the stream (and its sound) once it says so.
    pa_stream* stream = m_stream.get();
    // Only a ready stream is disconnected and waited on; any other is just released.
    if (pa_stream_get_state(stream) == PA_STREAM_READY && pa_stream_disconnect(stream) == 0) {
        // OnState signals on every state change; the wait ends once the stream leaves READY or the
        // connection is no longer good, so a lost server cannot hang Close.
        while (pa_stream_get_state(stream) == PA_STREAM_READY &&
               PA_CONTEXT_IS_GOOD(pa_context_get_state(m_connection.Context())))
            pa_threaded_mainloop_wait(loop);
    }
    m_stream.reset();
}

void CPulseWaveOut::OnState(pa_stream*, void* self)
{
    // Wakes the thread waiting in WaitStreamReady or Close.
    pa_threaded_mainloop_signal(static_cast<CPulseWaveOut*>(self)->m_connection.Mainloop(), 0);
}

} // namespace pulse
