// Every catalogue format, written with its default parameters and checked with
// ffprobe: container, codecs, picture size, frame rate, sound, and that every
// picture handed in is in the file (nothing lost to the encoder's delay).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "formats/EncoderParams.h"
#include "formats/VideoFormat.h"
#include "media/AVFileParams.h"
#include "media/FFHandles.h"
#include "media/FFWriter.h"
#include "media/FrameRate.h"
#include "media/MediaTestSupport.h"
#include "support/Ffprobe.h"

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
    {27, "webm", "vp9", "opus", "25/1"},  // WebM HD 720p, a row of the table only
};

double ToDouble(const std::string& text)
{
    return text.empty() || text == "N/A" ? -1.0 : std::atof(text.c_str());
}

// The catalogue's encoder parameters of a format, with another video codec
// when videoCodec is not 0.
AVFileParams CatalogueParams(int32_t formatId, int32_t videoCodec)
{
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    AVFileParams params = GetEncoderParams(*catalogue.FindFormat(formatId));
    if (videoCodec)
        params.videoCodec = videoCodec;
    return params;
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

namespace {

// The packets of a file in the order they are stored: stream and decoding
// time in seconds (-1 where the container tells none).
struct StoredTime {
    int stream;
    bool timed;
    double dts;
};

std::vector<StoredTime> StoredTimes(const std::string& file)
{
    std::istringstream lines(
        RunCommand("ffprobe -v error -show_entries packet=stream_index,dts_time -of csv=p=0 '" + file + "'"));
    std::vector<StoredTime> times;
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const std::string dts = line.substr(comma + 1);
        times.push_back({std::atoi(line.c_str()), dts != "N/A", std::atof(dts.c_str())});
    }
    return times;
}

} // namespace

// Still pictures as a conversion writes them, with their silence encoded
// alongside: a deck of fifty slides of a second each, and one of fifty slides
// of a single frame each. Every frame is in the file, the file decodes without
// an error, each stream's times go forward, and in the containers that need
// it (ASF, FLV) no packet is stored before the one stored before it.
TEST_P(WriterFormatTest, LongDecksAndVeryShortSlidesDecodeWithTimesInOrder)
{
    const Expected& expected = GetParam();
    const AVFileParams params = CatalogueParams(expected.formatId, 0);
    const bool timeOrdered = std::strcmp(expected.container, "asf") == 0 || std::strcmp(expected.container, "flv") == 0;
    constexpr int kSlides = 50;
    const int second = static_cast<int>(std::lround(params.frameRate));
    for (const int framesPerSlide : {second, 1}) {
        SCOPED_TRACE(std::to_string(framesPerSlide) + " frames a slide");
        TempDir dir;
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(params, 800, 600, dir / ("deck." + params.format), true, true));
        writer.EncodeSilenceAlongside();
        for (int k = 0; k < kSlides; ++k) {
            writer.PutBitmap(BusySlide(800, 600, k % 3));
            for (int i = 0; i < framesPerSlide; ++i)
                ASSERT_TRUE(writer.EncodePicture()) << "slide " << k;
        }
        const std::string file = writer.GetFileName();
        writer.Close();
        EXPECT_FALSE(writer.HasFailed());
        const int total = kSlides * framesPerSlide;

        // Every frame of every stream decodes without a message (read with
        // ffprobe: an ffmpeg run would also check its own muxer's times).
        EXPECT_EQ(RunCommand("ffprobe -v error -show_entries frame=best_effort_timestamp -of csv=p=0 '" + file +
                             "' 2>&1 >/dev/null"),
                  "");
        const auto probe = Probe(file);
        const int v = StreamIndex(probe, "video");
        ASSERT_GE(v, 0);
        EXPECT_EQ(StreamValue(probe, v, "nb_read_frames"), std::to_string(total));

        std::map<int, double> firstOfStream, lastOfStream;
        double lastOfFile = -1e9;
        int pictures = 0;
        size_t index = 0;
        for (const StoredTime& t : StoredTimes(file)) {
            pictures += t.stream == v;
            if (t.timed) {
                auto last = lastOfStream.find(t.stream);
                if (last != lastOfStream.end()) {
                    if (t.stream == v) {
                        ASSERT_GT(t.dts, last->second) << "packet " << index << " (a picture)";
                    } else {
                        ASSERT_GE(t.dts, last->second) << "packet " << index << " (sound)";
                    }
                }
                lastOfStream[t.stream] = t.dts;
                firstOfStream.emplace(t.stream, t.dts);
                if (timeOrdered) {
                    ASSERT_GE(t.dts, lastOfFile) << "packet " << index << " of stream " << t.stream;
                }
                lastOfFile = std::max(lastOfFile, t.dts);
            }
            ++index;
        }
        EXPECT_EQ(pictures, total);
        // The pictures' times (where the container tells them) span the deck.
        if (lastOfStream.count(v)) {
            EXPECT_NEAR(lastOfStream[v] - firstOfStream[v], (total - 1) / params.frameRate, 1.5 / params.frameRate);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, WriterFormatTest, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Expected>& info) {
                             return "Format" + std::to_string(info.param.formatId);
                         });

// A checksum of each decoded picture of a file, in order.
std::vector<std::string> PictureChecksums(const std::string& file)
{
    std::istringstream sums(RunCommand("ffmpeg -v error -i '" + file + "' -map 0:v -f framemd5 - 2>&1"));
    std::vector<std::string> md5;
    for (std::string line; std::getline(sums, line);)
        if (!line.empty() && line[0] != '#')
            md5.push_back(line.substr(line.rfind(',') + 1));
    return md5;
}

// The time each MPEG-4 Part 2 frame of a stream tells (group-of-VOPs headers
// set the seconds, each VOP adds its modulo_time_base), in ticks of
// 1/resolution seconds; -1 for a frame whose header cannot be read.
std::vector<int64_t> Mpeg4FrameTimes(const std::string& stream, int64_t resolution)
{
    int bits = 1;
    while ((int64_t{1} << bits) < resolution)
        ++bits;
    const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
    const size_t size = stream.size();
    auto bit = [&](size_t at) { return at < size * 8 ? (data[at >> 3] >> (7 - (at & 7))) & 1 : 0; };
    auto read = [&](size_t& at, int n) {
        int64_t v = 0;
        while (n-- > 0)
            v = v << 1 | bit(at++);
        return v;
    };
    std::vector<int64_t> times;
    int64_t seconds = 0;
    for (size_t i = 0; i + 4 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        size_t at = (i + 4) * 8;
        if (data[i + 3] == 0xB3) {  // group of VOPs: time_code
            const int64_t hours = read(at, 5), minutes = read(at, 6);
            ++at;
            seconds = (hours * 60 + minutes) * 60 + read(at, 6);
        } else if (data[i + 3] == 0xB6) {
            at += 2;
            while (bit(at) == 1) {
                ++seconds;
                ++at;
            }
            at += 1;
            if (bit(at++) != 1) {
                times.push_back(-1);
                continue;
            }
            const int64_t increment = read(at, bits);
            times.push_back(bit(at) == 1 ? seconds * resolution + increment : -1);
        }
    }
    return times;
}

// Slides: each picture stays for many frames. Where the codec allows it the
// repeats are written without the encoder; the file must still hold every
// frame, a key frame at least every twelve, and show each slide as it was.
TEST(WriterStillPictures, RepeatsKeepFramesKeyFramesAndPictures)
{
    struct Case {
        int32_t formatId;
        bool skipsEncoder;
        int encoderFramesPerSlide;  // at most
        int32_t videoCodec = 0;     // the format's own when 0
    };
    // FLV frames carry a time stamp: every frame is encoded. MPEG-4 Part 2
    // frames tell their time too; theirs is written for each repeat (in MP4
    // and AVI containers, at 25 and 29.97 frames per second). WMV's "as
    // before" frame is the encoder's own, once it has made it three times.
    for (const Case c : {Case{FORMAT_AVI, true, 5}, Case{FORMAT_WMV, true, 8}, Case{FORMAT_FLV, false, 0},
                         Case{FORMAT_MP4, true, 5}, Case{FORMAT_PSP, true, 5},
                         Case{FORMAT_AVI, true, 5, codec_id::MPEG4}}) {
        SCOPED_TRACE(c.formatId);
        const AVFileParams params = CatalogueParams(c.formatId, c.videoCodec);
        TempDir dir;
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(params, params.width, params.height, dir / ("still." + params.format), true, true));
        // The second slide differs from the first only in a small square (a
        // frame predicted from the one before, no key frame); the lengths make
        // it follow repeats written across a second's boundary.
        const uint8_t levels[] = {40, 40, 200};
        const int lengths[] = {80, 67, 100};
        const int total = 80 + 67 + 100;
        for (size_t k = 0; k < std::size(levels); ++k) {
            platform::Bitmap picture = MakeGray(params.width, params.height, levels[k]);
            if (k == 1)
                for (int y = 16; y < 32; ++y)
                    std::fill(picture.Row(y) + 3 * 16, picture.Row(y) + 3 * 32, uint8_t{235});
            writer.PutBitmap(picture);
            for (int i = 0; i < lengths[k]; ++i)
                ASSERT_TRUE(writer.EncodePicture());
        }
        const int64_t still = writer.GetStillFramesWritten();
        const std::string file = writer.GetFileName();
        writer.Close();
        // The encoder sees a few frames of each slide: its first, some to
        // refine it, one key frame; the group of pictures' further key frames
        // are that one again (some twenty in these frames).
        if (c.skipsEncoder)
            EXPECT_LE(total - still, c.encoderFramesPerSlide * static_cast<int64_t>(std::size(levels)));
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
        EXPECT_EQ(packets, total);
        EXPECT_LT(longestRun, 12);

        // Every frame tells its own time, in order, whoever wrote it.
        if (params.videoCodec == codec_id::MPEG4) {
            const AVRational rate = FrameRateToRational(params.frameRate);
            const int64_t resolution = rate.num, tick = rate.den;
            const std::vector<int64_t> times =
                Mpeg4FrameTimes(RunCommand("ffmpeg -v error -i '" + file + "' -map 0:v -c copy -f m4v -"), resolution);
            ASSERT_EQ(times.size(), static_cast<size_t>(total));
            for (size_t i = 0; i < times.size(); ++i)
                ASSERT_EQ(times[i], static_cast<int64_t>(i) * tick) << "frame " << i;
        }
        // The whole stream decodes without a single error.
        EXPECT_EQ(RunCommand("ffmpeg -v error -xerror -i '" + file + "' -f null - 2>&1"), "");

        // From a slide's fifth frame on, where its frames stand as one key
        // frame, that key frame again and frames made here, each decoded frame
        // is the one before to the bit.
        if (c.skipsEncoder && c.encoderFramesPerSlide <= 5) {
            const std::vector<std::string> md5 = PictureChecksums(file);
            ASSERT_EQ(md5.size(), static_cast<size_t>(total));
            for (size_t k = 0, start = 0; k < std::size(lengths); start += static_cast<size_t>(lengths[k++]))
                for (size_t i = start + 5; i < start + static_cast<size_t>(lengths[k]); ++i)
                    ASSERT_EQ(md5[i], md5[i - 1]) << "frame " << i;
        }

        // The last frame of each slide, decoded without a single error.
        for (size_t k = 0, end = 0; k < std::size(levels); ++k) {
            end += static_cast<size_t>(lengths[k]);
            const double at = (static_cast<double>(end) - 1.5) / params.frameRate;
            const std::string mean = RunCommand(
                "ffmpeg -v error -xerror -ss " + std::to_string(at) + " -i '" + file +
                "' -frames:v 1 -vf format=gray,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- -f null - "
                "2>&1 | grep -o 'YAVG=[0-9.]*'");
            ASSERT_FALSE(mean.empty()) << "slide " << k;
            EXPECT_NEAR(std::atof(mean.c_str() + 5), levels[k], 3.0) << "slide " << k;
        }
    }
}

// H.264 in MP4 and VP9 in WebM: once the encoder has refined a slide, its
// repeats are made by the writer (H.264: pictures that skip every macroblock,
// the encoder's later pictures renumbered past them; VP9: frames that show the
// encoder's last frame again). The file keeps every frame and its time,
// decodes without a message, and each repeat is exactly the picture before.
TEST(WriterStillPictures, RepeatsMadeByTheWriterShowThePictureBeforeExactly)
{
    struct Case {
        int32_t formatId;
        int32_t videoCodec;  // the format's own when 0
        const char* profile;
    };
    for (const Case c : {Case{FORMAT_MP4_HD720, 0, "High"}, Case{FORMAT_PSP, codec_id::H264, "High"},
                         Case{FORMAT_WEBM, 0, "Profile 0"}}) {
        SCOPED_TRACE(c.formatId);
        const AVFileParams params = CatalogueParams(c.formatId, c.videoCodec);
        TempDir dir;
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(params, params.width, params.height, dir / ("still." + params.format), true, true));
        // Busy pictures (the encoder keeps refining them); the second differs
        // from the first by a square (a P picture right after repeats made
        // here); the second slide runs past the ten-second key frame.
        const int lengths[] = {80, 260, 40};
        const int total = 80 + 260 + 40;
        const uint8_t squareLevel[] = {0, 250, 0};
        for (size_t k = 0; k < std::size(lengths); ++k) {
            platform::Bitmap picture = MakeGray(params.width, params.height, 0);
            uint32_t noise = k == 2 ? 99u : 7u;
            for (int y = 0; y < params.height; ++y) {
                uint8_t* row = picture.Row(y);
                for (int x = 0; x < 3 * params.width; ++x) {
                    noise ^= noise << 13;
                    noise ^= noise >> 17;
                    noise ^= noise << 5;
                    row[x] = static_cast<uint8_t>((x + 2 * y) / 4 + (noise & 31));
                }
            }
            if (squareLevel[k])
                for (int y = 32; y < 64; ++y)
                    std::fill(picture.Row(y) + 3 * 32, picture.Row(y) + 3 * 64, squareLevel[k]);
            writer.PutBitmap(picture);
            for (int i = 0; i < lengths[k]; ++i)
                ASSERT_TRUE(writer.EncodePicture());
        }
        const int64_t still = writer.GetStillFramesWritten();
        const std::string file = writer.GetFileName();
        writer.Close();
        EXPECT_GT(still, total * 3 / 4);

        EXPECT_EQ(test_support::ProbeStream(file, "v", "codec_name,profile")["profile"], c.profile);
        // Every frame, in order, at its own time; key frames where the group
        // of pictures wants them.
        const AVRational rate = FrameRateToRational(params.frameRate);
        std::istringstream packets(RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                              "packet=pts_time,dts_time,flags -of csv=p=0 '" + file + "'"));
        std::vector<bool> key;
        for (std::string line; std::getline(packets, line);) {
            double pts = -1, dts = -1;
            char flags[8] = {};
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%7s", &pts, &dts, flags), 3) << line;
            const double expected = static_cast<double>(key.size()) * rate.den / rate.num;
            ASSERT_NEAR(pts, expected, 1e-4) << "frame " << key.size();
            ASSERT_NEAR(dts, expected, 1e-4) << "frame " << key.size();
            key.push_back(std::string(flags).find('K') != std::string::npos);
        }
        ASSERT_EQ(key.size(), static_cast<size_t>(total));
        EXPECT_TRUE(key[0]);
        const size_t gop = static_cast<size_t>(std::lround(10 * params.frameRate));
        EXPECT_TRUE(key[gop]) << "ten seconds after the first key frame";
        EXPECT_FALSE(key[80]) << "the second slide comes as a P picture";

        // The whole picture stream decodes without a single message.
        EXPECT_EQ(RunCommand("ffmpeg -v warning -xerror -i '" + file + "' -map 0:v -f null - 2>&1"), "");
        // A checksum per decoded frame: within a slide, after the encoder's
        // first three frames of it, every frame but a key frame is the frame
        // before it to the bit.
        const std::vector<std::string> md5 = PictureChecksums(file);
        ASSERT_EQ(md5.size(), static_cast<size_t>(total));
        for (int k = 0, start = 0; k < static_cast<int>(std::size(lengths)); start += lengths[k++]) {
            if (k > 0) {
                EXPECT_NE(md5[static_cast<size_t>(start)], md5[static_cast<size_t>(start - 1)]) << "slide " << k;
            }
            for (int i = start + 3; i < start + lengths[k]; ++i) {
                if (!key[static_cast<size_t>(i)]) {
                    ASSERT_EQ(md5[static_cast<size_t>(i)], md5[static_cast<size_t>(i - 1)]) << "frame " << i;
                }
            }
        }
    }
}

namespace {

// The packets of a file's video stream, in order.
struct VideoPackets {
    ff::CodecContextPtr decoder;
    std::vector<ff::PacketPtr> packets;
};

VideoPackets ReadVideoPackets(const std::string& file)
{
    VideoPackets out;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0)
        return out;
    ff::InputPtr input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return out;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return out;
    const AVCodecParameters* par = input->streams[index]->codecpar;
    out.decoder.reset(avcodec_alloc_context3(avcodec_find_decoder(par->codec_id)));
    if (!out.decoder || avcodec_parameters_to_context(out.decoder.get(), par) < 0 ||
        avcodec_open2(out.decoder.get(), nullptr, nullptr) < 0) {
        out.decoder.reset();
        return out;
    }
    for (;;) {
        ff::PacketPtr packet(av_packet_alloc());
        if (av_read_frame(input.get(), packet.get()) < 0)
            break;
        if (packet->stream_index == index)
            out.packets.push_back(std::move(packet));
    }
    return out;
}

// The luma planes a fresh decoder makes of the packets that keep[i] allows.
std::vector<std::string> DecodeLuma(const std::string& file, const std::vector<bool>& keep)
{
    VideoPackets video = ReadVideoPackets(file);
    std::vector<std::string> pictures;
    if (!video.decoder)
        return pictures;
    ff::FramePtr frame(av_frame_alloc());
    auto take = [&] {
        while (avcodec_receive_frame(video.decoder.get(), frame.get()) == 0) {
            std::string luma;
            for (int y = 0; y < frame->height; ++y)
                luma.append(reinterpret_cast<const char*>(frame->data[0] + y * frame->linesize[0]),
                            static_cast<size_t>(frame->width));
            pictures.push_back(std::move(luma));
        }
    };
    for (size_t i = 0; i < video.packets.size(); ++i) {
        if (i < keep.size() && !keep[i])
            continue;
        avcodec_send_packet(video.decoder.get(), video.packets[i].get());
        take();
    }
    avcodec_send_packet(video.decoder.get(), nullptr);
    take();
    return pictures;
}

} // namespace

// WMV's decoder flips its rounding mode at each predicted frame without being
// told; the encoder flips it only for the frames it makes. After a slide whose
// repeats were written without the encoder, a moving picture (a movie on the
// next slide, panning by half pixels) must decode just as the encoder made it:
// as the stream decodes without the frames the writer made.
TEST(WriterStillPictures, RoundingStaysInStepAfterRepeatsMadeByTheWriter)
{
    const AVFileParams params = CatalogueParams(FORMAT_WMV, 0);
    // A flat slide, then a smooth patch on it that moves by half a pixel a
    // frame (the next slide's movie).
    auto picture = [&](double shift) {
        platform::Bitmap bitmap(params.width, params.height);
        for (int y = 0; y < params.height; ++y) {
            uint8_t* row = bitmap.Row(y);
            for (int x = 0; x < params.width; ++x) {
                const double u = (x - 200 - shift) / 9.0, v = (y - 200) / 7.0;
                const bool patch = shift > 0 && u > 0 && u < 14 && v > 0 && v < 18;
                const auto level = static_cast<uint8_t>(patch ? 90 + 50 * std::sin(u) * std::cos(v) : 90);
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = level;
            }
        }
        return bitmap;
    };
    // Slides of different lengths give both an even and an odd number of
    // frames made by the writer before the pan.
    for (const int slide : {40, 41, 42}) {
        SCOPED_TRACE(slide);
        TempDir dir;
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(params, params.width, params.height, dir / ("pan." + params.format), true, true));
        writer.PutBitmap(picture(0));
        for (int i = 0; i < slide; ++i)
            ASSERT_TRUE(writer.EncodePicture());
        constexpr int kPan = 10;
        for (int i = 1; i <= kPan; ++i) {
            writer.PutBitmap(picture(0.5 * i));
            ASSERT_TRUE(writer.EncodePicture());
        }
        const std::string file = writer.GetFileName();
        writer.Close();

        // The writer's repeats: once the encoder has made the same frame
        // three times in a row, further frames with those bytes are the
        // writer's (key frames written again may stay: they set the rounding
        // mode afresh, as the encoder's own key frame before them did).
        VideoPackets video = ReadVideoPackets(file);
        ASSERT_EQ(video.packets.size(), static_cast<size_t>(slide + kPan));
        std::vector<bool> encoderMade(video.packets.size(), true);
        auto bytes = [&](size_t i) {
            return std::string(reinterpret_cast<const char*>(video.packets[i]->data),
                               static_cast<size_t>(video.packets[i]->size));
        };
        std::string still;
        for (size_t i = 2; i < video.packets.size() && still.empty(); ++i)
            if (bytes(i) == bytes(i - 1) && bytes(i) == bytes(i - 2))
                still = bytes(i);
        int seen = 0;
        for (size_t i = 0; i < video.packets.size(); ++i)
            if (!still.empty() && bytes(i) == still)
                encoderMade[i] = ++seen <= 3;
        ASSERT_LT(std::count(encoderMade.begin(), encoderMade.end(), true), slide / 2) << "repeats were made";

        const std::vector<std::string> decoded = DecodeLuma(file, {});
        const std::vector<std::string> asMade = DecodeLuma(file, encoderMade);
        ASSERT_EQ(decoded.size(), video.packets.size());
        ASSERT_GE(asMade.size(), static_cast<size_t>(kPan));
        for (int j = 1; j <= kPan; ++j)
            EXPECT_TRUE(decoded[decoded.size() - static_cast<size_t>(j)] == asMade[asMade.size() - static_cast<size_t>(j)])
                << "pan frame " << kPan - j;
    }
}
