// Sample sizes, numbered file names and frame-rate fractions.
#include <gtest/gtest.h>

#include <fstream>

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
