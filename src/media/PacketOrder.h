#pragma once
// Puts the packets of a container's streams into one order by time, for
// containers whose muxer needs every packet at or after the one before it,
// whatever its stream (ASF packs several streams' payloads into one data
// packet and asserts that its times do not go back; FLV refuses such a
// packet). A packet waits until every stream has one waiting, and the earliest
// goes first; a packet that arrives too late for that (earlier than one handed
// over already) is refused with the reason, never handed over.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "media/FFHandles.h"

namespace media {

class PacketOrder {
public:
    // One queue per stream, with the stream's time base.
    void Reset(const std::vector<AVRational>& timeBases);

    // Takes the packet's contents (the packet is left blank). False, with the
    // reason, when the packet cannot go into the order any more: it has no
    // time, or it starts before a packet handed over already.
    bool Add(AVPacket* packet, std::string& why);

    // The next packet that may go to the muxer now (every stream has one
    // waiting), or at the end (flush) the earliest left; null when none.
    ff::PacketPtr Next(bool flush);

    // Packets waiting.
    size_t Waiting() const;

private:
    // The time a packet is ordered by: its decoding time, else its
    // presentation time.
    static int64_t TimeOf(const AVPacket* packet);
    // Whether stream a's packet at ta is earlier than stream b's at tb (the
    // lower stream first at the same time, as FFmpeg's interleaving does).
    bool Earlier(size_t a, int64_t ta, size_t b, int64_t tb) const;

    std::vector<AVRational> m_timeBases;
    std::vector<std::deque<ff::PacketPtr>> m_queues;
    // The last packet handed over.
    bool m_handedOver = false;
    size_t m_lastStream = 0;
    int64_t m_lastTime = 0;
};

} // namespace media
