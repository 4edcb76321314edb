// Every catalogue format, written with its default parameters and checked with
// ffprobe: container, codecs, picture size, frame rate, sound, and that every
// picture handed in is in the file (nothing lost to the encoder's delay).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "formats/EncoderParams.h"
#include "formats/VideoFormat.h"
#include "media/AVFileParams.h"
#include "media/FFWriter.h"
#include "media/MediaTestSupport.h"

using namespace media_test;

namespace {

struct Expected {
    int32_t formatId;
    const char* container;   // ffprobe's format_name contains this
    const char* videoCodec;
    const char* audioCodec;  // empty: no sound in the file
    const char* frameRate;
};

const Expected kFormats[] = {
    {FORMAT_AVI, "avi", "msmpeg4v2", "mp3", "25/1"},
    {FORMAT_WMV, "asf", "wmv1", "wmav2", "25/1"},
    {FORMAT_MP4, "mp4", "mpeg4", "aac", "25/1"},
    {FORMAT_MPEG1, "mpeg", "mpeg1video", "mp2", "25/1"},
    {FORMAT_MPEG2_STANDARD, "mpeg", "mpeg2video", "mp2", "25/1"},
    {FORMAT_MPEG2_VCD, "mpeg", "mpeg2video", "mp2", "25/1"},
    {FORMAT_MPEG2_DVD, "mpeg", "mpeg2video", "ac3", "30000/1001"},
    {FORMAT_QUICKTIME, "mov", "mpeg4", "aac", "25/1"},
    {FORMAT_IPOD, "mp4", "mpeg4", "aac", "25/1"},
    {FORMAT_IPHONE, "mp4", "mpeg4", "aac", "25/1"},
    {FORMAT_POCKET_PC, "asf", "wmv1", "wmav1", "15/1"},
    {FORMAT_ZUNE, "asf", "wmv1", "wmav1", "25/1"},
    {FORMAT_FLV, "flv", "flv1", "mp3", "25/1"},
    {FORMAT_PSP, "mp4", "mpeg4", "aac", "30000/1001"},
    {FORMAT_3GP, "3gp", "h263", "aac", "15/1"},
    {FORMAT_SWF, "swf", "flv1", "mp3", "25/1"},
    {FORMAT_ASF, "asf", "wmv1", "wmav1", "25/1"},
    // A raw H.264 stream holds pictures only; its sound is joined by the muxer.
    {FORMAT_YOUTUBE, "h264", "h264", "", "25/1"},
    {FORMAT_CREATE_DVD, "mpeg", "mpeg2video", "mp2", "30000/1001"},
    {FORMAT_MP4_HD720, "mp4", "h264", "aac", "25/1"},
    {FORMAT_MP4_HD1080, "mp4", "h264", "aac", "25/1"},
    {FORMAT_MP4_UHD, "mp4", "h264", "aac", "25/1"},
    {FORMAT_WEBM, "webm", "vp9", "opus", "25/1"},
};

double ToDouble(const std::string& text)
{
    return text.empty() || text == "N/A" ? -1.0 : std::atof(text.c_str());
}

} // namespace

class WriterFormatTest : public ::testing::TestWithParam<Expected> {};

TEST_P(WriterFormatTest, DefaultParametersGiveTheFormatsFile)
{
    const Expected& expected = GetParam();
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    const CBaseVideoFormat* format = catalogue.FindFormat(expected.formatId);
    ASSERT_NE(format, nullptr);
    const AVFileParams params = GetEncoderParams(*format);

    TempDir dir;
    CFFWriter writer;
    ASSERT_TRUE(writer.Create(params, 800, 600, dir / ("clip." + format->Extension), false, true));

    // Two seconds of moving pictures with sound in step, the way a capture feeds them.
    const int frames = static_cast<int>(std::lround(2 * params.frameRate));
    int64_t samplesWritten = 0;
    for (int i = 0; i < frames; ++i) {
        writer.PutBitmap(MakeBitmap(800, 600, i));
        ASSERT_TRUE(writer.EncodePicture());
        if (writer.HasAudio()) {
            const int64_t due = std::llround((i + 1) / params.frameRate * params.sampleRate);
            const auto tone = MakeTone(due - samplesWritten, writer.GetChannels(), params.sampleRate, 440.0,
                                       samplesWritten);
            samplesWritten += writer.WriteSamples(tone.data(), due - samplesWritten);
        }
    }
    EXPECT_EQ(writer.GetFramesWritten(), frames);
    const std::string file = writer.GetFileName();
    writer.Close();

    const auto probe = Probe(file);
    ASSERT_FALSE(probe.empty()) << file;
    EXPECT_NE(probe.at("format.format_name").find(expected.container), std::string::npos)
        << probe.at("format.format_name");

    const int v = StreamIndex(probe, "video");
    ASSERT_GE(v, 0);
    EXPECT_EQ(StreamValue(probe, v, "codec_name"), expected.videoCodec);
    EXPECT_EQ(StreamValue(probe, v, "width"), std::to_string(params.width));
    EXPECT_EQ(StreamValue(probe, v, "height"), std::to_string(params.height));
    EXPECT_EQ(StreamValue(probe, v, "r_frame_rate"), expected.frameRate);
    EXPECT_EQ(StreamValue(probe, v, "nb_read_frames"), std::to_string(frames));

    const double seconds = frames / params.frameRate;
    double videoDuration = ToDouble(StreamValue(probe, v, "duration"));
    if (videoDuration < 0)
        videoDuration = ToDouble(probe.count("format.duration") ? probe.at("format.duration") : "");
    // A raw stream and Shockwave Flash have no time stamps to tell their length;
    // their frame count above says it.
    if (videoDuration >= 0) {
        EXPECT_NEAR(videoDuration, seconds, 1.5 / params.frameRate + 0.05);
    }

    const int a = StreamIndex(probe, "audio");
    if (*expected.audioCodec == '\0') {
        EXPECT_LT(a, 0);
        return;
    }
    ASSERT_GE(a, 0);
    EXPECT_EQ(StreamValue(probe, a, "codec_name"), expected.audioCodec);
    EXPECT_EQ(StreamValue(probe, a, "sample_rate"), std::to_string(params.sampleRate));
    EXPECT_EQ(StreamValue(probe, a, "channels"), std::to_string(params.channels));
    double audioDuration = ToDouble(StreamValue(probe, a, "duration"));
    if (audioDuration < 0)
        audioDuration = ToDouble(probe.count("format.duration") ? probe.at("format.duration") : "");
    if (audioDuration < 0 && std::string(expected.audioCodec) == "mp3") {
        // Shockwave Flash tells no durations: count the sound's frames instead.
        audioDuration = ToDouble(StreamValue(probe, a, "nb_read_frames")) * 1152 / params.sampleRate;
    }
    EXPECT_NEAR(audioDuration, seconds, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, WriterFormatTest, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Expected>& info) {
                             return "Format" + std::to_string(info.param.formatId);
                         });

// Slides: each picture stays for many frames. Where the codec allows it the
// repeats are written without the encoder; the file must still hold every
// frame, a key frame at least every twelve, and show each slide as it was.
TEST(WriterStillPictures, RepeatsKeepFramesKeyFramesAndPictures)
{
    struct Case {
        int32_t formatId;
        bool skipsEncoder;
    };
    // MPEG-4 Part 2 and FLV frames carry a time stamp: every frame is encoded.
    for (const Case c : {Case{FORMAT_AVI, true}, Case{FORMAT_WMV, true}, Case{FORMAT_FLV, false},
                         Case{FORMAT_MP4, false}}) {
        SCOPED_TRACE(c.formatId);
        CVideoSettings catalogue;
        catalogue.BuildCatalogue();
        const AVFileParams params = GetEncoderParams(*catalogue.FindFormat(c.formatId));
        TempDir dir;
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(params, params.width, params.height, dir / ("still." + params.format), true, true));
        const uint8_t levels[] = {40, 200, 120};
        constexpr int kFramesPerSlide = 100;
        for (uint8_t level : levels) {
            writer.PutBitmap(MakeGray(params.width, params.height, level));
            for (int i = 0; i < kFramesPerSlide; ++i)
                ASSERT_TRUE(writer.EncodePicture());
        }
        const int64_t still = writer.GetStillFramesWritten();
        const std::string file = writer.GetFileName();
        writer.Close();
        if (c.skipsEncoder)
            EXPECT_GT(still, 3 * kFramesPerSlide / 2);
        else
            EXPECT_EQ(still, 0);

        // Key frames, in decoding order.
        std::istringstream flags(RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" +
                                            file + "'"));
        int packets = 0, sinceKey = 0, longestRun = 0;
        for (std::string line; std::getline(flags, line);) {
            ++packets;
            sinceKey = line.find('K') != std::string::npos ? 0 : sinceKey + 1;
            longestRun = std::max(longestRun, sinceKey);
        }
        EXPECT_EQ(packets, 3 * kFramesPerSlide);
        EXPECT_LT(longestRun, 12);

        // The last frame of each slide, decoded without a single error.
        for (size_t k = 0; k < std::size(levels); ++k) {
            const double at = ((k + 1) * kFramesPerSlide - 1.5) / params.frameRate;
            const std::string mean = RunCommand(
                "ffmpeg -v error -xerror -ss " + std::to_string(at) + " -i '" + file +
                "' -frames:v 1 -vf format=gray,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- -f null - "
                "2>&1 | grep -o 'YAVG=[0-9.]*'");
            ASSERT_FALSE(mean.empty()) << "slide " << k;
            EXPECT_NEAR(std::atof(mean.c_str() + 5), levels[k], 3.0) << "slide " << k;
        }
    }
}
