#pragma once
// Plays samples into a sink of a PulseAudio server (44.1 kHz stereo 16-bit) as
// a callback produces them: a file being previewed, or plain silence that keeps
// a sink running.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "pulse/PulseConnection.h"

namespace pulse {

class CPulsePlayer {
public:
    // Fills up to size bytes of buffer; returns how many it filled (0 = no more
    // to play). Called on the connection's main loop thread.
    using Fill = std::function<size_t(uint8_t* buffer, size_t size)>;

    explicit CPulsePlayer(CPulseConnection& connection) : m_connection(connection) {}
    CPulsePlayer(const CPulsePlayer&) = delete;
    CPulsePlayer& operator=(const CPulsePlayer&) = delete;
    ~CPulsePlayer() { Stop(); }

    // Starts playing into sink (empty = the server's default sink). False with
    // a reason when the stream cannot be set up.
    bool Start(const std::string& sink, Fill fill, std::string& error);
    // Stops at once; what is still buffered is dropped.
    void Stop();
    bool IsPlaying() const { return m_stream != nullptr; }

    // A Fill that plays silence for ever.
    static size_t Silence(uint8_t* buffer, size_t size);

private:
    static void OnState(pa_stream* stream, void* self);
    static void OnWrite(pa_stream* stream, size_t size, void* self);

    CPulseConnection& m_connection;
    StreamPtr m_stream;
    Fill m_fill;
    bool m_ended = false; // the callback has no more (main loop thread)
};

} // namespace pulse
