// The writer parameters of a catalogue format.
#include <gtest/gtest.h>

#include <cstdint>

#include "formats/EncoderParams.h"
#include "formats/VideoFormat.h"

TEST(EncoderParams, FromAFormatOfTheCatalogue)
{
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    CBaseVideoFormat& dvd = *catalogue.FindFormat(FORMAT_MPEG2_DVD);
    // The catalogue's DVD format with its defaults, read into writer parameters field by field.
    AVFileParams p = GetEncoderParams(dvd);
    EXPECT_EQ(p.format, "mpg");
    EXPECT_EQ(p.videoCodec, 2);
    EXPECT_DOUBLE_EQ(p.frameRate, 29.97);
    EXPECT_EQ(p.videoBitRate, 8000000);
    EXPECT_EQ(p.width, 720);
    EXPECT_EQ(p.height, 480);
    EXPECT_EQ(p.audioCodec, 86019);
    EXPECT_EQ(p.audioBitRate, 448000);
    EXPECT_EQ(p.sampleRate, 48000);
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.sourcePixelFormat, 3);

    const struct {
        int32_t aspect, channels;
        int32_t wantAspect, wantChannels;
    } cases[] = {{1, 1, 1, 2}, {2, 0, 2, 1}, {7, 0, 0, 1}, {-1, 5, 0, 1}};
    for (const auto& c : cases) {
        dvd.AspectRatio = c.aspect;
        dvd.Channels = c.channels;
        p = GetEncoderParams(dvd);
        EXPECT_EQ(p.aspectMode, c.wantAspect) << c.aspect;
        EXPECT_EQ(p.channels, c.wantChannels) << c.channels;
    }
    dvd.VideoBitRate = 5000000;  // kbit/s beyond what fits in bits per second
    // Worked number: 5000000 kbit/s times 1000 is 5000000000 bit/s, which exceeds 2147483647, so
    // the value is clamped to INT32_MAX.
    EXPECT_EQ(GetEncoderParams(dvd).videoBitRate, INT32_MAX);
}
