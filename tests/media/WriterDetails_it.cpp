// Details of written files that only a look from outside shows (ffprobe):
// frame-rate fractions, DVD picture aspect, and the distance of key frames.
#include <gtest/gtest.h>

#include "media/FFWriter.h"
#include "MediaTestSupport.h"

using namespace media_test;

namespace {

std::string WriteClip(const TempDir& dir, const AVFileParams& params, const std::string& name, int frames,
                      bool moving = true)
{
    CFFWriter writer;
    if (!writer.Create(params, params.width, params.height, dir / name, true, false))
        return {};
    for (int i = 0; i < frames; ++i) {
        writer.PutBitmap(moving ? MakeBitmap(params.width, params.height, i)
                                : MakeGray(params.width, params.height, 100));
        writer.EncodePicture();
    }
    writer.Close();
    return writer.GetFileName();
}

// Indices of the key frames of the first video stream.
std::vector<int> KeyFrames(const std::string& path)
{
    const std::string output = RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame "
                                          "-of csv=p=0 '" + path + "' 2>/dev/null");
    // One line per frame, starting with its flag (empty lines between them).
    std::vector<int> keys;
    int index = 0;
    bool lineStart = true;
    for (char c : output) {
        if (lineStart && (c == '0' || c == '1')) {
            if (c == '1')
                keys.push_back(index);
            ++index;
        }
        lineStart = c == '\n';
    }
    return keys;
}

} // namespace

TEST(WriterDetails, FrameRatesBecomeExactFractions)
{
    const struct {
        double rate;
        const char* fraction;
    } cases[] = {{29.97, "30000/1001"}, {23.976, "24000/1001"}, {30.0, "30/1"}, {25.0, "25/1"}, {12.5, "25/2"}};
    TempDir dir;
    for (const auto& c : cases) {
        AVFileParams params;
        params.format = "avi";
        params.videoCodec = 13;
        params.audioCodec = 0;
        params.width = 64;
        params.height = 48;
        params.frameRate = c.rate;
        const std::string file = WriteClip(dir, params, "rate.avi", 10);
        ASSERT_FALSE(file.empty());
        const auto probe = Probe(file);
        EXPECT_EQ(StreamValue(probe, 0, "r_frame_rate"), c.fraction) << c.rate;
    }
}

TEST(WriterDetails, DvdPicturesOfWideSizeGetSixteenByNine)
{
    const struct {
        int32_t width, height, aspectMode;
        const char* format;
        const char* sar;
    } cases[] = {
        {720, 480, 0, "dvd", "32:27"},  // 3 x 720 > 4 x 480
        {720, 576, 0, "dvd", ""},       // 3 x 720 = 4 x 540 < 4 x 576: no aspect set
        {720, 480, 0, "mpg", ""},       // not a DVD: no aspect set
        {720, 576, 2, "mpg", "64:45"},  // asked for 16:9
        {720, 480, 1, "mpg", "8:9"},    // asked for 4:3
    };
    TempDir dir;
    for (const auto& c : cases) {
        AVFileParams params;
        params.format = c.format;
        params.videoCodec = 2;
        params.audioCodec = 0;
        params.width = c.width;
        params.height = c.height;
        params.aspectMode = c.aspectMode;
        params.videoBitRate = 4000000;
        const std::string file = WriteClip(dir, params, "aspect.mpg", 5);
        ASSERT_FALSE(file.empty());
        const auto probe = Probe(file);
        const std::string sar = StreamValue(probe, StreamIndex(probe, "video"), "sample_aspect_ratio");
        if (*c.sar) {
            EXPECT_EQ(sar, c.sar) << c.width << "x" << c.height << " " << c.format;
        } else {
            EXPECT_TRUE(sar.empty() || sar == "1:1" || sar == "0:1" || sar == "N/A") << sar;
        }
        EXPECT_NE(probe.at("format.format_name").find("mpeg"), std::string::npos);
    }
}

TEST(WriterDetails, GroupsOfPicturesFollowTheCodecAndHeight)
{
    const struct {
        int32_t codec, width, height, gop;
    } cases[] = {{2, 720, 480, 18}, {2, 720, 576, 15}, {2, 960, 720, 12}, {13, 320, 240, 12}};
    TempDir dir;
    for (const auto& c : cases) {
        AVFileParams params;
        params.format = c.codec == 2 ? "mpg" : "avi";
        params.videoCodec = c.codec;
        params.audioCodec = 0;
        params.width = c.width;
        params.height = c.height;
        params.videoBitRate = 2000000;
        // A still picture, so that no scene change adds a key frame of its own.
        const std::string file = WriteClip(dir, params, c.codec == 2 ? "gop.mpg" : "gop.avi", 40, false);
        const auto keys = KeyFrames(file);
        ASSERT_GE(keys.size(), 3u) << c.height;
        EXPECT_EQ(keys[0], 0);
        EXPECT_EQ(keys[1], c.gop) << c.codec << " at height " << c.height;
        EXPECT_EQ(keys[2], 2 * c.gop) << c.codec << " at height " << c.height;
    }
}
