// H.264 repeats made without the encoder: bit codes and emulation prevention,
// NAL units of a packet, frame_num renumbering in place, and skipped pictures
// as FFmpeg's decoder sees them after a picture from libx264.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "media/FFHandles.h"
#include "media/H264Bits.h"
#include "media/H264Cabac.h"
#include "media/H264Skip.h"

using namespace media::h264;
using Bytes = std::vector<uint8_t>;

TEST(H264Bits, CodesReadBackAndEscapingRoundTrips)
{
    const uint32_t unsignedValues[] = {0, 1, 2, 3, 7, 8, 255, 65534, 1u << 20};
    const int32_t signedValues[] = {0, 1, -1, 2, -2, 51, -51, 100000, -100000};
    BitWriter writer;
    writer.Put(5, 3);
    for (uint32_t v : unsignedValues)
        writer.PutUe(v);
    for (int32_t v : signedValues)
        writer.PutSe(v);
    writer.Put(0x2A, 6);
    BitReader reader(writer.Bytes().data(), writer.Bytes().size());
    EXPECT_EQ(reader.Get(3), 5u);
    for (uint32_t v : unsignedValues)
        EXPECT_EQ(reader.GetUe(), v);
    for (int32_t v : signedValues)
        EXPECT_EQ(reader.GetSe(), v);
    EXPECT_EQ(reader.Get(6), 0x2Au);
    EXPECT_FALSE(reader.Overrun());
    reader.Get(16);
    EXPECT_TRUE(reader.Overrun());

    struct Case {
        Bytes rbsp, escaped;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 3, 0}},
        {{0, 0, 1, 0, 0, 2}, {0, 0, 3, 1, 0, 0, 3, 2}},
        {{0, 0, 3, 0, 0, 4}, {0, 0, 3, 3, 0, 0, 4}},
        {{0, 0, 0, 0}, {0, 0, 3, 0, 0, 3}},    // cabac_zero_words at the end
        {{0x12, 0, 0x80}, {0x12, 0, 0x80}},
    };
    for (const Case& c : cases) {
        Bytes out;
        AppendEscaped(out, c.rbsp.data(), c.rbsp.size());
        EXPECT_EQ(out, c.escaped);
        EXPECT_EQ(Unescape(c.escaped.data(), c.escaped.size()), c.rbsp);
    }
}

TEST(H264Bits, PacketsSplitByStartCodesOrLengthPrefixes)
{
    // Four- and three-byte start codes, a trailing zero byte before the next.
    const Bytes annexB = {0, 0, 0, 1, 0x06, 0xAA, 0, 0, 0, 1, 0x41, 0xBB, 0xCC, 0, 0, 0, 1, 0x41, 0xDD};
    const auto units = SplitNalUnits(annexB.data(), annexB.size(), 0);
    ASSERT_TRUE(units);
    ASSERT_EQ(units->size(), 3u);
    EXPECT_EQ((*units)[0].offset, 4u);
    EXPECT_EQ((*units)[0].size, 2u);
    EXPECT_EQ((*units)[1].offset, 10u);
    EXPECT_EQ((*units)[1].size, 3u);
    EXPECT_EQ((*units)[2].offset, 17u);
    EXPECT_EQ((*units)[2].size, 2u);

    const Bytes lengths = {0, 0, 0, 2, 0x06, 0xAA, 0, 0, 0, 3, 0x41, 0xBB, 0xCC};
    const auto prefixed = SplitNalUnits(lengths.data(), lengths.size(), 4);
    ASSERT_TRUE(prefixed);
    ASSERT_EQ(prefixed->size(), 2u);
    EXPECT_EQ((*prefixed)[1].offset, 10u);
    EXPECT_EQ((*prefixed)[1].size, 3u);

    const Bytes tooLong = {0, 0, 0, 9, 0x41, 0xBB};
    EXPECT_FALSE(SplitNalUnits(tooLong.data(), tooLong.size(), 4));
    EXPECT_FALSE(SplitNalUnits(lengths.data(), lengths.size(), 0));  // no start code
}

namespace {

// A P slice of PPS 0 whose frame_num (4 bits) is 14, laid out so that
// frame_num 0 turns the bytes after it into 00 00 01 (an escape is needed).
Bytes SliceRbsp(uint32_t frameNum)
{
    BitWriter bits;
    bits.PutUe(0);  // first_mb_in_slice
    bits.PutUe(5);  // slice_type P
    bits.PutUe(0);  // pic_parameter_set_id
    bits.Put(frameNum, 4);
    bits.Put(0, 5);
    bits.Put(0, 8);
    bits.Put(1, 8);
    bits.Put(0x80, 8);
    return bits.Bytes();
}

Bytes Nal(uint8_t header, const Bytes& rbsp)
{
    Bytes nal = {header};
    AppendEscaped(nal, rbsp.data(), rbsp.size());
    return nal;
}

Bytes Prefixed(const std::vector<Bytes>& nals)
{
    Bytes packet;
    for (const Bytes& nal : nals) {
        for (int k = 3; k >= 0; --k)
            packet.push_back(static_cast<uint8_t>(nal.size() >> (8 * k)));
        packet.insert(packet.end(), nal.begin(), nal.end());
    }
    return packet;
}

} // namespace

TEST(H264Skip, RenumberingRewritesFrameNumOnlyAndEscapesAgain)
{
    StreamInfo info;
    info.log2MaxFrameNum = 4;
    info.cabac = true;
    info.lengthSize = 4;
    const Bytes sei = {0x06, 0x05, 0x01, 0x00, 0x80};

    // Both slices of the picture move from 14 to 0 (14 + 2 modulo 16); the
    // SEI stays; a slice grows by an emulation prevention byte, its length too.
    Bytes packet = Prefixed({sei, Nal(0x41, SliceRbsp(14)), Nal(0x41, SliceRbsp(14))});
    const auto slices = RenumberSlices(info, packet, 2);
    ASSERT_TRUE(slices);
    EXPECT_FALSE(slices->idr);
    EXPECT_EQ(slices->frameNum, 0u);
    const Bytes renumbered = Nal(0x41, SliceRbsp(0));
    EXPECT_EQ(renumbered.size(), SliceRbsp(0).size() + 2);  // header and one escape
    EXPECT_EQ(packet, Prefixed({sei, renumbered, renumbered}));

    // The same with start codes.
    info.lengthSize = 0;
    Bytes annexB = {0, 0, 0, 1};
    const Bytes slice = Nal(0x41, SliceRbsp(14));
    annexB.insert(annexB.end(), slice.begin(), slice.end());
    ASSERT_TRUE(RenumberSlices(info, annexB, 2));
    Bytes expected = {0, 0, 0, 1};
    expected.insert(expected.end(), renumbered.begin(), renumbered.end());
    EXPECT_EQ(annexB, expected);

    // An IDR picture starts counting afresh: untouched.
    info.lengthSize = 4;
    Bytes idr = Prefixed({Nal(0x65, SliceRbsp(0))});
    const Bytes idrBefore = idr;
    const auto idrSlices = RenumberSlices(info, idr, 5);
    ASSERT_TRUE(idrSlices);
    EXPECT_TRUE(idrSlices->idr);
    EXPECT_EQ(idr, idrBefore);

    // Refused, packet unchanged: a non-reference picture, another PPS.
    for (Bytes refused : {Prefixed({Nal(0x01, SliceRbsp(3))}), Prefixed({Nal(0x41, [] {
                              BitWriter bits;
                              bits.PutUe(0);
                              bits.PutUe(5);
                              bits.PutUe(1);
                              bits.Put(0x3FF, 10);
                              return bits.Bytes();
                          }())})}) {
        const Bytes before = refused;
        EXPECT_FALSE(RenumberSlices(info, refused, 1));
        EXPECT_EQ(refused, before);
    }
}

namespace {

// One picture of noise through libx264 as the writer sets it up, then
// skipped pictures made here; every picture as FFmpeg decodes it (luma only).
// libx264 as the writer sets it up for MP4, one thread.
ff::CodecContextPtr OpenX264(int width, int height, bool globalHeader, const char* qp = nullptr)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return nullptr;
    ff::CodecContextPtr encoder(avcodec_alloc_context3(codec));
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = {1, 25};
    encoder->max_b_frames = 0;
    encoder->refs = 1;
    encoder->thread_count = 1;
    if (globalHeader)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
    av_opt_set(encoder->priv_data, "tune", "stillimage,zerolatency", 0);
    av_opt_set(encoder->priv_data, "profile", "high", 0);
    if (qp)
        av_opt_set(encoder->priv_data, "qp", qp, 0);
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0)
        return nullptr;
    return encoder;
}

ff::FramePtr NoisePicture(int width, int height)
{
    ff::FramePtr frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    uint32_t noise = 12345;
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane ? height / 2 : height); ++y)
            for (int x = 0; x < (plane ? width / 2 : width); ++x) {
                noise = noise * 1103515245u + 12345u;
                frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(noise >> 24);
            }
    return frame;
}

struct Decoded {
    std::vector<Bytes> pictures;
    std::string error;
};

Decoded EncodeThenSkip(int width, int height, int skips, bool globalHeader)
{
    Decoded result;
    const AVCodec* decoderCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ff::CodecContextPtr encoder = OpenX264(width, height, globalHeader);
    ff::FramePtr frame = NoisePicture(width, height);
    if (!decoderCodec || !encoder || !frame) {
        result.error = "no libx264 or H.264 decoder";
        return result;
    }
    frame->pts = 0;
    ff::PacketPtr packet(av_packet_alloc());
    if (avcodec_send_frame(encoder.get(), frame.get()) < 0 || avcodec_receive_packet(encoder.get(), packet.get()) < 0) {
        result.error = "no packet for the picture";
        return result;
    }
    std::string why;
    std::optional<StreamInfo> info = ReadStreamInfo(encoder->extradata, static_cast<size_t>(encoder->extradata_size), why);
    if (!globalHeader) {
        // The parameter sets come in the first packet.
        info = ReadStreamInfo(packet->data, static_cast<size_t>(packet->size), why);
    }
    if (!info) {
        result.error = "parameter sets: " + why;
        return result;
    }

    ff::CodecContextPtr decoder(avcodec_alloc_context3(decoderCodec));
    decoder->thread_count = 1;
    if (globalHeader) {
        decoder->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(encoder->extradata_size) +
                                                              AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(decoder->extradata, encoder->extradata, static_cast<size_t>(encoder->extradata_size));
        decoder->extradata_size = encoder->extradata_size;
    }
    decoder->err_recognition = AV_EF_EXPLODE;
    if (avcodec_open2(decoder.get(), decoderCodec, nullptr) < 0) {
        result.error = "the decoder did not open";
        return result;
    }
    ff::FramePtr decoded(av_frame_alloc());
    auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), decoded.get()) >= 0) {
            Bytes luma;
            for (int y = 0; y < height; ++y)
                luma.insert(luma.end(), decoded->data[0] + y * decoded->linesize[0],
                            decoded->data[0] + y * decoded->linesize[0] + width);
            result.pictures.push_back(std::move(luma));
        }
    };
    auto decode = [&](const uint8_t* data, size_t size) {
        ff::PacketPtr in(av_packet_alloc());
        if (av_new_packet(in.get(), static_cast<int>(size)) < 0)
            return false;
        std::memcpy(in->data, data, size);
        if (avcodec_send_packet(decoder.get(), in.get()) < 0)
            return false;
        receive();
        return true;
    };
    if (!decode(packet->data, static_cast<size_t>(packet->size))) {
        result.error = "the encoder's picture did not decode";
        return result;
    }
    for (int i = 1; i <= skips; ++i) {
        const Bytes skip = MakeSkipPicture(*info, static_cast<uint32_t>(i));
        if (!decode(skip.data(), skip.size())) {
            result.error = "skipped picture " + std::to_string(i) + " did not decode";
            return result;
        }
    }
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    return result;
}

} // namespace

// The arithmetic coder's output ends differently for every number of
// macroblocks: one, a few, an odd count, a cropped height; and frame_num
// wraps (MaxFrameNum 16 with one reference frame).
TEST(H264Skip, SkippedPicturesDecodeAsThePictureBefore)
{
    struct Case {
        int width, height;
        bool globalHeader;
    };
    av_log_set_level(AV_LOG_ERROR);  // libx264's statistics
    for (const Case c : {Case{16, 16, true}, Case{48, 32, false}, Case{176, 144, true}, Case{368, 208, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Decoded decoded = EncodeThenSkip(c.width, c.height, 20, c.globalHeader);
        ASSERT_EQ(decoded.error, "");
        ASSERT_EQ(decoded.pictures.size(), 21u);
        for (size_t i = 1; i < decoded.pictures.size(); ++i)
            ASSERT_EQ(decoded.pictures[i], decoded.pictures[0]) << "picture " << i;
    }
}

// The arithmetic coder against libx264's own: a picture like the one before,
// at a constant QP, comes out of libx264 as a P slice that skips every
// macroblock, whose slice data must be exactly what is made here. At QP 20
// mb_skip_flag starts with "not skipped" as the more probable value, so the
// coder's less-probable path and the switch of the probable value are used.
TEST(H264Cabac, SkippedSliceDataIsWhatLibx264Writes)
{
    av_log_set_level(AV_LOG_ERROR);
    struct Case {
        int width, height;
        const char* qp;
    };
    for (const Case c : {Case{16, 16, "51"}, Case{48, 32, "51"}, Case{176, 144, "51"}, Case{176, 144, "30"},
                         Case{320, 240, "20"}, Case{1280, 720, "51"}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " QP " + c.qp);
        ff::CodecContextPtr encoder = OpenX264(c.width, c.height, false, c.qp);
        ff::FramePtr frame = NoisePicture(c.width, c.height);
        ASSERT_TRUE(encoder && frame);
        ff::PacketPtr packet(av_packet_alloc());
        for (int64_t pts = 0; pts < 2; ++pts) {
            ASSERT_EQ(av_frame_make_writable(frame.get()), 0);
            frame->pts = pts;
            ASSERT_EQ(avcodec_send_frame(encoder.get(), frame.get()), 0);
            ASSERT_EQ(avcodec_receive_packet(encoder.get(), packet.get()), 0);
        }
        const auto units = SplitNalUnits(packet->data, static_cast<size_t>(packet->size), 0);
        ASSERT_TRUE(units);
        Bytes rbsp;
        for (const NalUnit& unit : *units)
            if (unit.Type(packet->data) == 1)
                rbsp = Unescape(packet->data + unit.offset + 1, unit.size - 1);
        const Bytes data = SkippedSliceData(static_cast<uint32_t>(((c.width + 15) / 16) * ((c.height + 15) / 16)),
                                            std::atoi(c.qp));
        ASSERT_GE(rbsp.size(), data.size());
        EXPECT_EQ(Bytes(rbsp.end() - static_cast<ptrdiff_t>(data.size()), rbsp.end()), data);
        // The slice header before it is libx264's, not part of the data.
        EXPECT_GT(rbsp.size(), data.size());
    }
}
