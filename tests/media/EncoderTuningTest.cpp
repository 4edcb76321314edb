// The video encoders' tuning rows: every option a row names is one the encoder
// in use knows and takes (a misspelt or vanished option would be dropped
// without a word), and the rows that depend on the picture or the rate give
// the values the formats rely on.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "media/EncoderTuning.h"
#include "media/FFHandles.h"

TEST(EncoderTuning, EveryOptionOfEveryRowIsTakenByItsEncoder)
{
    for (const media::EncoderTuning& row : media::EncoderTunings()) {
        const AVCodec* codec = avcodec_find_encoder(row.codec);
        ASSERT_NE(codec, nullptr) << avcodec_get_name(row.codec);
        ff::CodecContextPtr encoder(avcodec_alloc_context3(codec));
        ASSERT_NE(encoder, nullptr);
        for (const media::EncoderOption& option : row.options) {
            const std::string where = std::string(codec->name) + " " + option.name;
            ASSERT_NE(encoder->priv_data, nullptr) << where;
            EXPECT_NE(av_opt_find(encoder->priv_data, option.name, nullptr, 0, 0), nullptr) << where;
            const int set = std::holds_alternative<int64_t>(option.value)
                                ? av_opt_set_int(encoder->priv_data, option.name, std::get<int64_t>(option.value), 0)
                                : av_opt_set(encoder->priv_data, option.name, std::get<const char*>(option.value), 0);
            EXPECT_GE(set, 0) << where;
        }
    }
}

TEST(EncoderTuning, GroupsFollowHeightOrRateAndMp4H264CapsItsBitRate)
{
    const struct {
        AVCodecID codec;
        bool modern;
        int height;
        double rate;
        int gop;
    } cases[] = {
        {AV_CODEC_ID_MPEG2VIDEO, false, 480, 29.97, 18}, {AV_CODEC_ID_MPEG2VIDEO, false, 576, 25, 15},
        {AV_CODEC_ID_MPEG2VIDEO, false, 720, 25, 12},    {AV_CODEC_ID_H264, true, 720, 25, 250},
        {AV_CODEC_ID_H264, true, 720, 29.97, 300},       {AV_CODEC_ID_H264, false, 720, 10, 250},
        {AV_CODEC_ID_VP9, true, 1080, 30, 300},          {AV_CODEC_ID_FLV1, false, 480, 25, 12},
    };
    for (const auto& c : cases) {
        const AVCodec* codec = avcodec_find_encoder(c.codec);
        ASSERT_NE(codec, nullptr);
        ff::CodecContextPtr encoder(avcodec_alloc_context3(codec));
        encoder->height = c.height;
        encoder->bit_rate = 2000000;
        media::ApplyEncoderTuning(media::FindEncoderTuning(c.codec, c.modern), encoder.get(), c.rate);
        EXPECT_EQ(encoder->gop_size, c.gop) << avcodec_get_name(c.codec) << " " << c.height << " " << c.rate;
        if (c.codec == AV_CODEC_ID_H264 && c.modern) {
            EXPECT_EQ(encoder->bit_rate, 0);
            EXPECT_EQ(encoder->rc_max_rate, 2000000);
            EXPECT_EQ(encoder->rc_buffer_size, 4000000);
        }
    }
}
