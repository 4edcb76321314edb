#pragma once
// A wave output on a PulseAudio server: signed 16-bit samples written block by
// block, the position played so far, draining at the end. Blocks are queued in
// the server as they are written; the caller paces itself by the position
// played.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pulse/PulseConnection.h"

namespace pulse {

class CPulseWaveOut {
public:
    explicit CPulseWaveOut(CPulseConnection& connection) : m_connection(connection) {}
    CPulseWaveOut(const CPulseWaveOut&) = delete;
    CPulseWaveOut& operator=(const CPulseWaveOut&) = delete;
    ~CPulseWaveOut() { Close(); }

    // Opens a playback stream into sink (empty = the server's default) for
    // rate and channels; playback starts once startBytes are queued (or on
    // Drain). False with a reason when the stream cannot be set up.
    bool Open(const std::string& sink, uint32_t rate, uint8_t channels, size_t startBytes, std::string& error);
    // Queues size bytes. False when the stream has failed.
    bool Write(const void* data, size_t size);
    // Bytes played so far (0 before the server reported a position).
    uint64_t PlayedBytes();
    // Waits until everything queued has been played, at most timeoutMs, and
    // no longer once cancel (when given) is set.
    bool Drain(int timeoutMs, const std::atomic<bool>* cancel = nullptr);
    // Stops at once; what is still queued is dropped.
    void Close();
    bool IsOpen() const { return m_stream != nullptr; }

private:
    static void OnState(pa_stream* stream, void* self);

    CPulseConnection& m_connection;
    StreamPtr m_stream;
    uint32_t m_bytesPerSecond = 0;
};

} // namespace pulse
