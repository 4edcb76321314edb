/*
 * Plays a 44.1 kHz stereo 16-bit stream into a sink, pulling samples from a Fill callback. Start
 * creates and connects the stream under the main loop lock and waits until it is ready. The server
 * then calls OnWrite on the main loop thread whenever it wants data. Once Fill returns 0, m_ended
 * stops further writes while the stream stays connected until Stop.
 */
#include "pulse/PulsePlayer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pulse {

namespace {

// 4 bytes per frame: 176400 bytes a second.
constexpr pa_sample_spec kSpec = {PA_SAMPLE_S16LE, 44100, 2};

} // namespace

size_t CPulsePlayer::Silence(uint8_t* buffer, size_t size)
{
    // Zero bytes are silence in signed 16-bit; returning size every time means this Fill never
    // ends.
    std::memset(buffer, 0, size);
    return size;
}

bool CPulsePlayer::Start(const std::string& sink, Fill fill, std::string& error)
{
    Stop();
    pa_threaded_mainloop* loop = m_connection.Mainloop();
    pa_context* context = m_connection.Context();
    if (!loop || !context) {
        error = "not connected to a sound server";
        return false;
    }
    m_fill = std::move(fill);
    m_ended = false;
    CPulseConnection::Lock lock(loop);
    m_stream.reset(pa_stream_new(context, "Korvane playback", &kSpec, nullptr));
    if (!m_stream) {
        error = pa_strerror(pa_context_errno(context));
        return false;
    }
    pa_stream* stream = m_stream.get();
    pa_stream_set_state_callback(stream, &CPulsePlayer::OnState, this);
    pa_stream_set_write_callback(stream, &CPulsePlayer::OnWrite, this);
    if (pa_stream_connect_playback(stream, sink.empty() ? nullptr : sink.c_str(), nullptr, PA_STREAM_NOFLAGS,
                                   nullptr, nullptr) < 0) {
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

void CPulsePlayer::Stop()
{
    if (!m_stream)
        return;
    // With the lock held no OnWrite runs while the stream is torn down.
    CPulseConnection::Lock lock(m_connection.Mainloop());
    m_stream.reset();
}

void CPulsePlayer::OnState(pa_stream*, void* self)
{
    pa_threaded_mainloop_signal(static_cast<CPulsePlayer*>(self)->m_connection.Mainloop(), 0);
}

void CPulsePlayer::OnWrite(pa_stream* stream, size_t size, void* self)
{
    auto* player = static_cast<CPulsePlayer*>(self);
    // begin_write may hand out less than asked: with size 8192 and a 4096-byte chunk filled, 4096
    // remain and the loop asks again.
    while (size > 0 && !player->m_ended) {
        void* buffer = nullptr;
        size_t chunk = size;
        if (pa_stream_begin_write(stream, &buffer, &chunk) < 0 || !buffer || chunk == 0)
            return;
        const size_t filled = player->m_fill(static_cast<uint8_t*>(buffer), chunk);
        if (filled == 0) {
            // The unwritten buffer is released, and m_ended keeps later write requests from
            // calling Fill again.
            pa_stream_cancel_write(stream);
            player->m_ended = true;
            return;
        }
        pa_stream_write(stream, buffer, filled, nullptr, 0, PA_SEEK_RELATIVE);
        size -= std::min(size, filled);
    }
}

} // namespace pulse
