// Joining a picture file and a sound file with Debian's real ffmpeg program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "media/FFWriter.h"
#include "media/Mux.h"
#include "MediaTwoTestSupport.h"
#include "support/Ffprobe.h"

using namespace mt_test;
namespace fs = std::filesystem;

namespace {

AVFileParams SmallAvi()
{
    AVFileParams p;
    p.format = "avi";
    p.videoCodec = 13; // MPEG-4
    p.width = 160;
    p.height = 120;
    p.frameRate = 25.0;
    p.videoBitRate = 300000;
    p.audioCodec = 86017; // MP3
    return p;
}

// A picture-only file of `seconds` seconds, made the way a capture makes it.
std::string MakePictureFile(const std::string& path, const AVFileParams& params, int seconds)
{
    AVFileParams video = params;
    video.audioCodec = 0;
    CFFWriter writer;
    if (!writer.Create(video, video.width, video.height, path, true, false))
        return {};
    std::vector<uint8_t> rows(static_cast<size_t>(video.width * video.height * 3));
    for (int f = 0; f < seconds * 25; ++f) {
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = static_cast<uint8_t>(i / 7 + f * 3);
        writer.PutPixels(rows.data(), video.width * 3, video.width, video.height);
        if (!writer.EncodePicture())
            return {};
    }
    std::string name = writer.GetFileName();
    writer.Close();
    return name;
}

std::string MakeSoundFile(const std::string& path, const AVFileParams& params, int seconds)
{
    CFFWriter writer;
    if (!writer.CreateAudioFile(path, params))
        return {};
    const int64_t frames = static_cast<int64_t>(params.sampleRate) * seconds;
    std::vector<int16_t> tone(static_cast<size_t>(frames * params.channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < params.channels; ++c)
            tone[static_cast<size_t>(i * params.channels + c)] = static_cast<int16_t>((i % 100) * 200 - 10000);
    writer.WriteSamples(tone.data(), frames);
    std::string name = writer.GetFileName();
    writer.Close();
    return name;
}

} // namespace

TEST(Mux, JoinsPictureAndSoundIntoOneFileWithProgress)
{
    TempDir dir;
    const AVFileParams params = SmallAvi();
    const std::string video = MakePictureFile(dir / "capture_tmp.avi", params, 3);
    const std::string audio = MakeSoundFile(dir / "123.mp3", params, 3);
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());

    MediaStreamsInfo info;
    ASSERT_EQ(GetMediaStreams(info, video), S_OK);
    EXPECT_EQ(info.videoStream, 0);
    EXPECT_EQ(info.audioStream, -1);
    EXPECT_EQ(info.frameRate, 25);
    EXPECT_NEAR(static_cast<double>(info.duration), 3000.0, 100.0);

    LogCapture log;
    RecordingProgress progress;
    const std::string output = dir / "Show.avi";
    ASSERT_EQ(Mux(video, &progress, audio, output, params), S_OK) << log.Text();
    const auto probe = test_support::Probe(output);
    EXPECT_EQ(test_support::StreamCount(probe, "video"), 1);
    EXPECT_EQ(test_support::StreamCount(probe, "audio"), 1);
    EXPECT_TRUE(fs::exists(video));
    EXPECT_TRUE(fs::exists(audio));
    EXPECT_TRUE(log.Has("Muxing: '" + video + "' and '" + audio + "' into " + output));
    EXPECT_TRUE(log.Has("AV file parameters:"));

    // SetSteps reports 0 first; every later report is a share of the range.
    auto percents = progress.Percents();
    ASSERT_GE(percents.size(), 1u);
    EXPECT_EQ(percents.front(), 0.0);
    for (size_t i = 1; i < percents.size(); ++i) {
        EXPECT_GE(percents[i], percents[i - 1]);
        EXPECT_LE(percents[i], 100.0);
    }
}

TEST(Mux, InputsThatCannotBeProbedRunNothing)
{
    TempDir dir;
    const AVFileParams params = SmallAvi();
    const std::string video = MakePictureFile(dir / "v.avi", params, 1);
    const std::string audio = MakeSoundFile(dir / "a.mp3", params, 1);
    WriteFile(dir / "junk.avi", "not a media file");
    struct Case { std::string video, audio; };
    const Case cases[] = {
        {dir / "missing.avi", audio},
        {dir / "junk.avi", audio},
        {audio, audio},  // a sound file has no picture
        {video, video},  // a picture file has no sound
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(Mux(c.video, nullptr, c.audio, dir / "out.avi", params), E_FAIL) << c.video << " " << c.audio;
        EXPECT_TRUE(log.Has("Failed to get info for '" + c.video + "'"));
        EXPECT_FALSE(fs::exists(dir / "out.avi"));
    }
}

TEST(Mux, MuxerMissingOrFailingKeepsBothInputs)
{
    TempDir dir;
    const AVFileParams params = SmallAvi();
    const std::string video = MakePictureFile(dir / "v.avi", params, 1);
    const std::string audio = MakeSoundFile(dir / "a.mp3", params, 1);
    {
        // An output folder that does not exist: ffmpeg reports it and ends with an error.
        LogCapture log;
        EXPECT_EQ(Mux(video, nullptr, audio, dir / "no/such/folder/out.avi", params), E_FAIL);
    }
    {
        // No ffmpeg beside the program and none on the PATH.
        const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", dir.Path().c_str(), 1);
        LogCapture log;
        HRESULT hr = Mux(video, nullptr, audio, dir / "out.avi", params);
        ::setenv("PATH", oldPath.c_str(), 1);
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_TRUE(log.Has("ffmpeg: Redirect console error: 2")) << log.Text();
    }
    EXPECT_TRUE(fs::exists(video));
    EXPECT_TRUE(fs::exists(audio));
}

TEST(Mux, CancelWhileTheMuxerRunsReturnsAbortAndKeepsTheInputs)
{
    TempDir dir;
    // A long picture made with ffmpeg itself, re-encoded to H.264 by the mux, so
    // that the muxer is still at work when the cancel comes.
    const std::string video = dir / "long.avi";
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 20 -c:v mpeg4 -q:v 8 '" +
                           video + "'").c_str()),
              0);
    AVFileParams params = SmallAvi();
    params.videoCodec = 28; // H.264
    params.width = 320;
    params.height = 240;
    const std::string audio = MakeSoundFile(dir / "a.mp3", params, 20);
    const auto videoSize = fs::file_size(video);
    const auto audioSize = fs::file_size(audio);

    LogCapture log;
    RecordingProgress progress;
    progress.abortAbove = 0.0; // cancel at the first progress the muxer reports
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Mux(video, &progress, audio, dir / "out.mp4", params), E_ABORT);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_TRUE(log.Has("Aborted"));
    EXPECT_EQ(fs::file_size(video), videoSize);
    EXPECT_EQ(fs::file_size(audio), audioSize);
}
