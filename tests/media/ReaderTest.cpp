// The media reader: sound handed out across calls without loss, pictures
// paced to another frame rate, looping, and files that are missing, empty,
// truncated, not media or damaged.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <random>

#include "media/FFReader.h"
#include "media/FFWriter.h"
#include "support/Corpus.h"
#include "MediaTestSupport.h"

using namespace media_test;

namespace {

const std::string kMovie = std::string(KORVANE_CORPUS_DIR) + "/just-two-mice.mp4";

// An MPEG-1 file with MP2 sound (1,152 sample frames per packet).
std::string WriteMp2File(const TempDir& dir, double seconds)
{
    AVFileParams params;
    params.format = "mpg";
    params.videoCodec = 1;
    params.audioCodec = 86016;
    params.width = 160;
    params.height = 120;
    CFFWriter writer;
    if (!writer.Create(params, 160, 120, dir / "sound.mpg", true, false))
        return {};
    const int frames = static_cast<int>(seconds * 25);
    const auto tone = MakeTone(static_cast<int64_t>(seconds * 44100), 2, 44100);
    writer.PutBitmap(MakeGray(160, 120, 60));
    for (int i = 0; i < frames; ++i)
        writer.EncodePicture();
    writer.WriteSamples(tone.data(), static_cast<int64_t>(seconds * 44100));
    writer.Close();
    return writer.GetFileName();
}

std::string WriteMp3File(const TempDir& dir, double seconds)
{
    AVFileParams params;
    CFFWriter writer;
    if (!writer.CreateAudioFile(dir / "tone.mp3", params))
        return {};
    const auto tone = MakeTone(static_cast<int64_t>(seconds * 44100), 2, 44100);
    writer.WriteSamples(tone.data(), static_cast<int64_t>(seconds * 44100));
    writer.Close();
    return writer.GetFileName();
}

AVFileParams WantSound()
{
    AVFileParams wanted;
    wanted.videoCodec = 0;
    wanted.audioCodec = 86016;
    wanted.sampleRate = 44100;
    wanted.channels = 2;
    return wanted;
}

AVFileParams WantPictures(double frameRate, int32_t width = 160, int32_t height = 120)
{
    AVFileParams wanted;
    wanted.videoCodec = 13;
    wanted.audioCodec = 0;
    wanted.frameRate = frameRate;
    wanted.width = width;
    wanted.height = height;
    wanted.sourcePixelFormat = 0;
    return wanted;
}

std::vector<uint8_t> Levels(int count)
{
    std::vector<uint8_t> levels;
    for (int i = 0; i < count; ++i)
        levels.push_back(static_cast<uint8_t>(16 + 12 * i));
    return levels;
}

// Which level (index) a picture of WriteGrayMovie shows.
int LevelIndex(const CFFImage& image)
{
    const double y = MeanFirstPlane(image);
    // Gray g becomes luma 16 + g * 219 / 255.
    const double gray = (y - 16) * 255 / 219;
    return static_cast<int>(std::lround((gray - 16) / 12));
}

} // namespace

TEST(Reader, SoundBeyondARequestWaitsInTheFifo)
{
    TempDir dir;
    const std::string file = WriteMp2File(dir, 2.0);
    ASSERT_FALSE(file.empty());
    const AVFileParams wanted = WantSound();

    LogCapture log;
    CFFReader reader;
    ASSERT_EQ(reader.Open(file, &wanted, 1), S_OK);
    ASSERT_TRUE(reader.HasAudio());
    EXPECT_FALSE(reader.HasVideo());  // not wanted
    std::vector<int16_t> first(10000 * 2);
    EXPECT_EQ(reader.ReadAudio(first.data(), 10000, false), 10000);
    // Nine packets of 1,152: 8 copied whole, 784 of the ninth, 368 kept.
    EXPECT_EQ(reader.GetSamplesInFifo(), 368);
    std::vector<int16_t> next(100 * 2);
    EXPECT_EQ(reader.ReadAudio(next.data(), 100, false), 100);
    EXPECT_TRUE(log.Contains("100 Samples read from fifo. To read 100"));
    EXPECT_EQ(reader.GetSamplesInFifo(), 268);

    // Read in small and large pieces, the sound is the same sample for sample.
    CFFReader whole;
    ASSERT_EQ(whole.Open(file, &wanted, 1), S_OK);
    std::vector<int16_t> all(200000 * 2);
    const int64_t total = whole.ReadAudio(all.data(), 200000, false);
    EXPECT_NEAR(total, 88200, 1152);

    CFFReader pieces;
    ASSERT_EQ(pieces.Open(file, &wanted, 1), S_OK);
    std::vector<int16_t> joined;
    std::vector<int16_t> piece(777 * 2);
    for (int64_t n; (n = pieces.ReadAudio(piece.data(), 777, false)) > 0;)
        joined.insert(joined.end(), piece.begin(), piece.begin() + n * 2);
    ASSERT_EQ(static_cast<int64_t>(joined.size()), total * 2);
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), all.begin()));
}

TEST(Reader, SoundIsConvertedToTheWantedRateAndChannels)
{
    TempDir dir;
    const std::string file = WriteMp3File(dir, 1.0);
    AVFileParams wanted = WantSound();
    wanted.sampleRate = 22050;
    wanted.channels = 1;
    CFFReader reader;
    ASSERT_EQ(reader.Open(file, &wanted, 1), S_OK);
    EXPECT_EQ(reader.GetChannelsDelivered(), 1);
    std::vector<int16_t> out(100000);
    const int64_t n = reader.ReadAudio(out.data(), 100000, false);
    EXPECT_NEAR(n, 22050, 1200);
    // Both channels (440 and 880 Hz) mixed at the new rate: sin x + sin 2x
    // rises through zero twice per period of x, so 440 times in half a second.
    int crossings = 0;
    for (int i = 5512; i < 16537; ++i)
        crossings += out[i] < 0 && out[i + 1] >= 0;
    EXPECT_NEAR(crossings, 440, 4);
}

TEST(Reader, LoopingSoundFillsTheWholeRequest)
{
    TempDir dir;
    const std::string file = WriteMp3File(dir, 1.0);
    CFFReader reader;
    ASSERT_EQ(reader.Open(file, nullptr, 1), S_OK);
    std::vector<int16_t> out(3 * 44100 * 2);
    EXPECT_EQ(reader.ReadAudio(out.data(), 3 * 44100, true), 3 * 44100);

    CFFReader once;
    ASSERT_EQ(once.Open(file, nullptr, 1), S_OK);
    const int64_t n = once.ReadAudio(out.data(), 3 * 44100, false);
    EXPECT_NEAR(n, 44100, 1152);
    EXPECT_EQ(once.ReadAudio(out.data(), 100, false), 0);
}

TEST(Reader, PicturesArePacedToTheWantedFrameRate)
{
    TempDir dir;
    {
        // 15 per second read for 25: every picture once or twice, 25 for 15.
        const std::string file = WriteGrayMovie(dir / "slow.avi", 15.0, Levels(15));
        const AVFileParams wanted = WantPictures(25.0);
        CFFReader reader;
        ASSERT_EQ(reader.Open(file, &wanted), S_OK);
        std::vector<int> shown(15, 0);
        int last = -1;
        for (int i = 0; i < 25; ++i) {
            const CFFImagePtr picture = reader.ReadVideoFrame(false);
            ASSERT_TRUE(picture) << i;
            const int level = LevelIndex(*picture);
            ASSERT_GE(level, last);
            ASSERT_LT(level, 15);
            ++shown[static_cast<size_t>(level)];
            last = level;
        }
        EXPECT_EQ(reader.GetPicturesDecoded(), 15);
        EXPECT_EQ(reader.GetPicturesDelivered(), 25);
        for (int count : shown)
            EXPECT_TRUE(count == 1 || count == 2);
        EXPECT_FALSE(reader.ReadVideoFrame(false));
    }
    {
        // 50 per second read for 25: after the first, one dropped before each.
        const std::string file = WriteGrayMovie(dir / "fast.avi", 50.0, Levels(20));
        const AVFileParams wanted = WantPictures(25.0);
        CFFReader reader;
        ASSERT_EQ(reader.Open(file, &wanted), S_OK);
        for (int i = 0; i < 10; ++i) {
            const CFFImagePtr picture = reader.ReadVideoFrame(false);
            ASSERT_TRUE(picture);
            EXPECT_EQ(LevelIndex(*picture), 2 * i);
        }
        EXPECT_EQ(reader.GetPicturesDecoded(), 19);
    }
}

TEST(Reader, PicturesComeInTheWantedSizeAndFormat)
{
    TempDir dir;
    const std::string file = WriteGrayMovie(dir / "m.avi", 25.0, Levels(3), 160, 120);
    AVFileParams wanted = WantPictures(25.0, 64, 48);
    wanted.sourcePixelFormat = 3;
    CFFReader reader;
    ASSERT_EQ(reader.Open(file, &wanted), S_OK);
    EXPECT_EQ(reader.GetDescription().width, 160);
    EXPECT_EQ(reader.GetDescription().sourcePixelFormat, 0);
    const CFFImagePtr picture = reader.ReadVideoFrame(false);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetWidth(), 64);
    EXPECT_EQ(picture->GetHeight(), 48);
    EXPECT_EQ(picture->GetPixelFormat(), 3);
    EXPECT_NEAR(picture->GetPicture()->data[0][3 * 30 + 24 * picture->GetPicture()->linesize[0]], 16, 4);
}

TEST(Reader, LoopingPicturesStartAgain)
{
    TempDir dir;
    const std::string file = WriteGrayMovie(dir / "loop.avi", 25.0, Levels(5));
    CFFReader reader;
    ASSERT_EQ(reader.Open(file), S_OK);
    EXPECT_EQ(reader.GetDuration(), 200);
    std::vector<int> levels;
    for (int i = 0; i < 12; ++i) {
        const CFFImagePtr picture = reader.ReadVideoFrame(true);
        ASSERT_TRUE(picture);
        levels.push_back(LevelIndex(*picture));
    }
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1}));
}

TEST(Reader, EveryPictureOfARealMovieIncludingThoseTheDecoderHoldsBack)
{
    KORVANE_NEEDS_CORPUS();
    CFFReader reader;
    ASSERT_EQ(reader.Open(kMovie), S_OK);
    EXPECT_EQ(reader.GetDescription().videoCodec, 28);
    EXPECT_EQ(reader.GetDescription().width, 312);
    EXPECT_EQ(reader.GetDescription().height, 450);
    EXPECT_DOUBLE_EQ(reader.GetDescription().frameRate, 25.0);
    EXPECT_EQ(reader.GetDuration(), 7160);
    EXPECT_FALSE(reader.HasAudio());
    int frames = 0;
    while (reader.ReadVideoFrame(false))
        ++frames;
    EXPECT_EQ(frames, 179);
    LogCapture log;
    std::vector<int16_t> none(10);
    EXPECT_EQ(reader.ReadAudio(none.data(), 5, false), 0);
    EXPECT_TRUE(log.Contains("Warning: Reading audio when no audio stream initialized"));
    EXPECT_EQ(reader.Open(kMovie), E_FAIL);  // already open
}

TEST(Reader, BadFilesFailOrReadWithoutCrashOrHang)
{
    KORVANE_NEEDS_CORPUS();
    TempDir dir;
    std::ifstream in(kMovie, std::ios::binary);
    const std::vector<char> movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(movie.size(), 100000u);
    const std::string mp2 = WriteMp2File(dir, 1.0);
    std::ifstream in2(mp2, std::ios::binary);
    const std::vector<char> sound((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());

    const auto write = [&](const std::string& name, const std::vector<char>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return dir / name;
    };
    std::vector<char> damaged = movie;
    std::mt19937 random(7);
    for (size_t i = 40000; i < damaged.size(); i += 997)
        damaged[i] = static_cast<char>(random());
    std::vector<char> garbled = sound;
    for (size_t i = 4096; i < garbled.size(); ++i)
        garbled[i] = static_cast<char>(random());

    const std::string files[] = {
        dir / "missing.mp4",
        write("empty.mp4", {}),
        write("text.mp3", std::vector<char>(5000, 'a')),
        write("head.mp4", std::vector<char>(movie.begin(), movie.begin() + 1024)),
        write("half.mp4", std::vector<char>(movie.begin(), movie.begin() + static_cast<long>(movie.size() / 2))),
        write("damaged.mp4", damaged),
        write("cut.mpg", std::vector<char>(sound.begin(), sound.begin() + static_cast<long>(sound.size() / 3))),
        write("garbled.mpg", garbled),
    };
    for (const std::string& file : files) {
        auto done = std::async(std::launch::async, [&] {
            LogCapture log;
            CFFReader reader;
            const AVFileParams wanted = WantPictures(25.0);
            if (reader.Open(file, file.find("mpg") != std::string::npos ? nullptr : &wanted, 1) != S_OK) {
                EXPECT_FALSE(reader.IsOpen());
                if (file.find("missing") != std::string::npos || file.find("empty") != std::string::npos) {
                    EXPECT_TRUE(log.Contains("\tError openning " + file));
                }
                return;
            }
            for (int i = 0; i < 1000 && reader.ReadVideoFrame(true); ++i) {
            }
            std::vector<int16_t> samples(40000 * 8);
            for (int i = 0; i < 5; ++i)
                reader.ReadAudio(samples.data(), 40000, true);
            reader.SeekToStart();
            reader.ReadVideoFrame(false);
            reader.Close();
            reader.Close();
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << file;
        done.get();
    }
}
