// The order by time across a container's streams: packets wait for the other
// streams, the earliest goes first, and a packet that could only go back in
// time is refused with the reason instead of reaching the muxer.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include "media/PacketOrder.h"

namespace {

// A packet of stream at dts (pts the same), one byte long.
ff::PacketPtr MakePacket(int stream, int64_t dts)
{
    ff::PacketPtr packet(av_packet_alloc());
    av_new_packet(packet.get(), 1);
    packet->stream_index = stream;
    packet->pts = packet->dts = dts;
    return packet;
}

// (stream, dts) of each packet the order hands over now.
std::vector<std::pair<int, int64_t>> Drain(media::PacketOrder& order, bool flush)
{
    std::vector<std::pair<int, int64_t>> out;
    while (ff::PacketPtr packet = order.Next(flush))
        out.emplace_back(packet->stream_index, packet->dts);
    return out;
}

} // namespace

TEST(PacketOrder, HandsPacketsOverByTimeAcrossStreams)
{
    using Handed = std::vector<std::pair<int, int64_t>>;
    media::PacketOrder order;
    // Pictures in milliseconds, sound in samples at 44.1 kHz.
    order.Reset({AVRational{1, 1000}, AVRational{1, 44100}});
    std::string why;
    for (const int64_t ms : {0, 40, 80, 120})
        ASSERT_TRUE(order.Add(MakePacket(0, ms).get(), why)) << why;
    // No sound yet: it may still bring a packet before the first picture.
    EXPECT_TRUE(Drain(order, false).empty());
    ASSERT_TRUE(order.Add(MakePacket(1, 0).get(), why));
    ASSERT_TRUE(order.Add(MakePacket(1, 2048).get(), why));  // 46.4 ms
    // Pictures first at the same time, as FFmpeg's interleaving does.
    EXPECT_EQ(Drain(order, false), (Handed{{0, 0}, {1, 0}, {0, 40}, {1, 2048}}));
    EXPECT_EQ(order.Waiting(), 2u);

    // A sound packet before the picture handed over last would go back in
    // time: refused, with the times.
    EXPECT_FALSE(order.Add(MakePacket(1, 1000).get(), why));
    EXPECT_NE(why.find("at 0.023 s came after one at 0.046 s"), std::string::npos) << why;
    // As is a packet before the last one of its own stream still waiting.
    EXPECT_FALSE(order.Add(MakePacket(0, 100).get(), why));
    EXPECT_NE(why.find("at 0.100 s came after one at 0.120 s"), std::string::npos) << why;
    // A packet without any time, or of a stream the file does not have.
    ff::PacketPtr untimed = MakePacket(1, 0);
    untimed->pts = untimed->dts = AV_NOPTS_VALUE;
    EXPECT_FALSE(order.Add(untimed.get(), why));
    EXPECT_NE(why.find("without a time"), std::string::npos) << why;
    EXPECT_FALSE(order.Add(MakePacket(2, 5000).get(), why));

    // At the end the rest goes, in time order.
    ASSERT_TRUE(order.Add(MakePacket(1, 4096).get(), why));
    EXPECT_EQ(Drain(order, true), (Handed{{0, 80}, {1, 4096}, {0, 120}}));
    EXPECT_EQ(order.Waiting(), 0u);
}
