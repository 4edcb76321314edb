// Sample sizes, numbered file names, frame-rate fractions and the writer
// parameters of a catalogue format.
#include <gtest/gtest.h>

#include <fstream>

#include "formats/VideoFormat.h"
#include "media/AVFileParams.h"
#include "media/FrameRate.h"
#include "media/MediaUtils.h"
#include "MediaTestSupport.h"

using namespace media_test;

TEST(MediaUtils, BytesPerSample)
{
    EXPECT_EQ(GetBytesPerSample(0), 1);
    EXPECT_EQ(GetBytesPerSample(1), 2);
    EXPECT_EQ(GetBytesPerSample(2), 4);
    EXPECT_EQ(GetBytesPerSample(3), 4);
    EXPECT_EQ(GetBytesPerSample(4), 8);
    EXPECT_EQ(GetBytesPerSample(-1), 0);
    EXPECT_EQ(GetBytesPerSample(9), 0);
}

TEST(MediaUtils, NumberedFileNameSkipsExistingNumbersNotThePlainName)
{
    TempDir dir;
    const auto touch = [](const std::string& path) { std::ofstream(path) << "x"; };
    touch(dir / "talk_1.avi");
    // talk.avi itself does not matter: the plain name is never given back.
    EXPECT_EQ(GetNumberedFileName(dir / "talk.avi"), dir / "talk_2.avi");
    touch(dir / "talk.avi");
    EXPECT_EQ(GetNumberedFileName(dir / "talk.avi"), dir / "talk_2.avi");

    EXPECT_EQ(GetNumberedFileName(dir.Path().string()), "");
    EXPECT_EQ(GetNumberedFileName(dir.Path().string() + "/"), "");
    // No extension, and a dot that belongs to a folder name.
    EXPECT_EQ(GetNumberedFileName(dir / "talk"), dir / "talk_1");
    std::filesystem::create_directory(dir / "v1.0");
    EXPECT_EQ(GetNumberedFileName(dir / "v1.0/talk"), dir / "v1.0/talk_1");
}

TEST(FrameRate, NtscRatesAreExactOthersTheNearestFraction)
{
    const struct {
        double rate;
        int num, den;
    } cases[] = {{29.97, 30000, 1001}, {29.95, 30000, 1001}, {23.976, 24000, 1001}, {30.0, 30, 1},
                 {25.0, 25, 1},        {15.0, 15, 1},        {29.99, 2999, 100},    {12.5, 25, 2},
                 {0.0, 0, 1},          {-5.0, 0, 1}};
    for (const auto& c : cases) {
        const AVRational r = FrameRateToRational(c.rate);
        EXPECT_EQ(r.num, c.num) << c.rate;
        EXPECT_EQ(r.den, c.den) << c.rate;
    }
}

TEST(EncoderParams, FromAFormatOfTheCatalogue)
{
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    CBaseVideoFormat& dvd = *catalogue.FindFormat(FORMAT_MPEG2_DVD);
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
    EXPECT_EQ(GetEncoderParams(dvd).videoBitRate, INT32_MAX);
}
