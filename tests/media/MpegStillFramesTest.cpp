// Still-picture frames of the MPEG-4 family made without the encoder, against
// what FFmpeg's own encoders write: the all-skipped MS-MPEG-4 v2 frame, and an
// MPEG-4 Part 2 key frame moved to another time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "media/FFHandles.h"
#include "media/Mpeg4Vop.h"
#include "media/MsMpeg4Skip.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 176;
constexpr int kHeight = 144;
constexpr int kMacroblocks = (kWidth / 16) * (kHeight / 16);

// An encoder at a fixed quantiser, 25 frames per second, no B-frames.
ff::CodecContextPtr OpenEncoder(AVCodecID id, int quantiser, bool globalHeader)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec)
        return nullptr;
    ff::CodecContextPtr enc(avcodec_alloc_context3(codec));
    enc->width = kWidth;
    enc->height = kHeight;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, 25};
    enc->gop_size = 600;
    enc->max_b_frames = 0;
    enc->flags |= AV_CODEC_FLAG_QSCALE | (globalHeader ? AV_CODEC_FLAG_GLOBAL_HEADER : 0);
    enc->global_quality = FF_QP2LAMBDA * quantiser;
    enc->thread_count = 1;
    if (avcodec_open2(enc.get(), codec, nullptr) < 0)
        return nullptr;
    return enc;
}

// A picture with detail in every macroblock.
ff::FramePtr Picture(int seed)
{
    ff::FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kWidth;
    frame->height = kHeight;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? kWidth / 2 : kWidth, h = plane ? kHeight / 2 : kHeight;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<uint8_t>((x * 7 + y * 3 + seed * 11 + plane * 40 + ((x ^ y) & 8) * 6) & 0xFF);
    }
    return frame;
}

// The encoder's packet for the picture at frame pts, as a key frame when key.
Bytes Encode(AVCodecContext* enc, AVFrame* picture, int64_t pts, bool key)
{
    picture->pts = pts;
    picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    Bytes bytes;
    if (avcodec_send_frame(enc, picture) < 0)
        return bytes;
    ff::PacketPtr packet(av_packet_alloc());
    while (avcodec_receive_packet(enc, packet.get()) == 0) {
        bytes.assign(packet->data, packet->data + packet->size);
        av_packet_unref(packet.get());
    }
    return bytes;
}

} // namespace

// Fed the same picture again and again, the encoder ends up skipping every
// macroblock: that frame, byte for byte, is the one made here (its header
// then tells quantiser 2 whatever the stream's).
TEST(MsMpeg4Skip, IsTheEncodersOwnAllSkippedFrame)
{
    for (const int quantiser : {2, 9}) {
        SCOPED_TRACE(quantiser);
        ff::CodecContextPtr enc = OpenEncoder(AV_CODEC_ID_MSMPEG4V2, quantiser, false);
        ASSERT_TRUE(enc);
        ff::FramePtr picture = Picture(1);
        Bytes last;
        for (int i = 0; i < 8; ++i)
            last = Encode(enc.get(), picture.get(), i, i == 0);
        EXPECT_EQ(last, media::MakeMsMpeg4v2SkipFrame(kMacroblocks));
    }
}

// A key frame of one picture, encoded at frame 3 and moved to another time,
// is the key frame the encoder writes for that picture at that time: across
// whole seconds, minutes and hours of the group header's time code, with the
// stream headers in the packets (AVI) or apart (MP4).
TEST(Mpeg4Vop, KeyFrameMovedInTimeIsTheEncodersOwn)
{
    media::Mpeg4VopClock clock;
    clock.resolution = 25;
    clock.timeIncrementBits = media::Mpeg4TimeIncrementBits(25);
    for (const bool globalHeader : {true, false}) {
        SCOPED_TRACE(globalHeader);
        for (const int64_t target : {int64_t{4}, int64_t{57}, int64_t{25 * 61 + 24}, int64_t{25 * 3601 + 7}}) {
            SCOPED_TRACE(target);
            ff::CodecContextPtr enc = OpenEncoder(AV_CODEC_ID_MPEG4, 4, globalHeader);
            ASSERT_TRUE(enc);
            ff::FramePtr picture = Picture(2);
            Bytes moved = Encode(enc.get(), picture.get(), 3, true);
            const Bytes atTarget = Encode(enc.get(), picture.get(), target, true);
            ASSERT_FALSE(atTarget.empty());
            ASSERT_TRUE(media::RetimeMpeg4KeyVop(moved, clock, target));
            EXPECT_EQ(moved, atTarget);
        }
    }

    // Frames that are not a key frame behind its group header stay as they are.
    ff::CodecContextPtr enc = OpenEncoder(AV_CODEC_ID_MPEG4, 4, true);
    ASSERT_TRUE(enc);
    ff::FramePtr picture = Picture(3);
    Encode(enc.get(), picture.get(), 0, true);
    ff::FramePtr next = Picture(4);
    const Bytes predicted = Encode(enc.get(), next.get(), 1, false);
    Bytes unchanged = predicted;
    EXPECT_FALSE(media::RetimeMpeg4KeyVop(unchanged, clock, 30));
    EXPECT_EQ(unchanged, predicted);
    Bytes uncoded = media::MakeUncodedPVop(clock, 5, 0, kMacroblocks);
    EXPECT_FALSE(media::RetimeMpeg4KeyVop(uncoded, clock, 30));
}
