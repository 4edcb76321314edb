// One order by time for the packets of a container's streams (see PacketOrder.h).
#include "media/PacketOrder.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include "platform/StrFormat.h"

namespace media {

void PacketOrder::Reset(const std::vector<AVRational>& timeBases)
{
    m_timeBases = timeBases;
    m_queues.clear();
    m_queues.resize(timeBases.size());
    m_handedOver = false;
    m_lastStream = 0;
    m_lastTime = 0;
}

int64_t PacketOrder::TimeOf(const AVPacket* packet)
{
    return packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
}

bool PacketOrder::Earlier(size_t a, int64_t ta, size_t b, int64_t tb) const
{
    const int order = av_compare_ts(ta, m_timeBases[a], tb, m_timeBases[b]);
    return order < 0 || (order == 0 && a < b);
}

bool PacketOrder::Add(AVPacket* packet, std::string& why)
{
    const auto stream = static_cast<size_t>(packet->stream_index);
    if (packet->stream_index < 0 || stream >= m_queues.size()) {
        why = StrFormat("a packet of stream %d, which the file does not have", packet->stream_index);
        av_packet_unref(packet);
        return false;
    }
    const int64_t time = TimeOf(packet);
    if (time == AV_NOPTS_VALUE) {
        why = StrFormat("a packet of stream %d without a time", packet->stream_index);
        av_packet_unref(packet);
        return false;
    }
    const std::deque<ff::PacketPtr>& queue = m_queues[stream];
    const bool beforeOwnStream = !queue.empty() && TimeOf(queue.back().get()) > time;
    const bool beforeHandedOver =
        m_handedOver && av_compare_ts(time, m_timeBases[stream], m_lastTime, m_timeBases[m_lastStream]) < 0;
    if (beforeOwnStream || beforeHandedOver) {
        const double seconds = static_cast<double>(time) * av_q2d(m_timeBases[stream]);
        const double last = beforeOwnStream
                                ? static_cast<double>(TimeOf(queue.back().get())) * av_q2d(m_timeBases[stream])
                                : static_cast<double>(m_lastTime) * av_q2d(m_timeBases[m_lastStream]);
        why = StrFormat("a packet of stream %d at %.3f s came after one at %.3f s", packet->stream_index, seconds,
                        last);
        av_packet_unref(packet);
        return false;
    }
    ff::PacketPtr queued(av_packet_alloc());
    if (!queued) {
        why = "out of memory";
        av_packet_unref(packet);
        return false;
    }
    av_packet_move_ref(queued.get(), packet);
    m_queues[stream].push_back(std::move(queued));
    return true;
}

ff::PacketPtr PacketOrder::Next(bool flush)
{
    size_t best = m_queues.size();
    int64_t bestTime = 0;
    for (size_t i = 0; i < m_queues.size(); ++i) {
        if (m_queues[i].empty()) {
            // A stream without a packet waiting may still bring an earlier one.
            if (!flush)
                return nullptr;
            continue;
        }
        const int64_t time = TimeOf(m_queues[i].front().get());
        if (best == m_queues.size() || Earlier(i, time, best, bestTime)) {
            best = i;
            bestTime = time;
        }
    }
    if (best == m_queues.size())
        return nullptr;
    ff::PacketPtr packet = std::move(m_queues[best].front());
    m_queues[best].pop_front();
    m_handedOver = true;
    m_lastStream = best;
    m_lastTime = bestTime;
    return packet;
}

size_t PacketOrder::Waiting() const
{
    size_t n = 0;
    for (const auto& queue : m_queues)
        n += queue.size();
    return n;
}

} // namespace media
