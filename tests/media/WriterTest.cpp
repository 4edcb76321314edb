// The media writer: file naming, failures that must leave nothing half open,
// the frame limit of Shockwave Flash, sound clamped to the pictures, final
// silence, and the sample layouts the encoders want.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/FFHandles.h"
#include "media/FFReader.h"
#include "media/FFWriter.h"
#include "MediaTestSupport.h"

using namespace media_test;

namespace {

AVFileParams AviParams(double frameRate = 25.0, int32_t width = 160, int32_t height = 120)
{
    AVFileParams params;
    params.format = "avi";
    params.videoCodec = 16;  // MS-MPEG-4 v2, MP3 sound
    params.frameRate = frameRate;
    params.width = width;
    params.height = height;
    return params;
}

// A container with its picture and sound codecs, at AviParams' size and rate.
struct Container {
    const char* format;
    int32_t videoCodec;
    int32_t audioCodec;

    AVFileParams Params() const
    {
        AVFileParams params = AviParams();
        params.format = format;
        params.videoCodec = videoCodec;
        params.audioCodec = audioCodec;
        return params;
    }
};

// Reads all sound of a file as interleaved signed 16-bit samples.
std::vector<int16_t> ReadAllSound(const std::string& path, int32_t& channels)
{
    CFFReader reader;
    std::vector<int16_t> all;
    if (reader.Open(path, nullptr, 1) != S_OK)
        return all;
    channels = reader.GetChannelsDelivered();
    std::vector<int16_t> block(static_cast<size_t>(8192 * channels));
    for (;;) {
        const int64_t n = reader.ReadAudio(block.data(), 8192, false);
        if (n <= 0)
            break;
        all.insert(all.end(), block.begin(), block.begin() + n * channels);
    }
    return all;
}

struct StoredPacket {
    int stream;
    int64_t pts;       // in microseconds
    int64_t duration;  // in microseconds
    int64_t position;  // byte offset in the file
};

// The packets of a file in the order they are stored.
std::vector<StoredPacket> StoredPackets(const std::string& path)
{
    std::vector<StoredPacket> packets;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) != 0)
        return packets;
    const ff::InputPtr input(opened);
    ff::PacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const AVStream* stream = input->streams[packet->stream_index];
        const AVRational microseconds{1, 1000000};
        packets.push_back({packet->stream_index, av_rescale_q(packet->pts, stream->time_base, microseconds),
                           av_rescale_q(packet->duration, stream->time_base, microseconds), packet->pos});
        av_packet_unref(packet.get());
    }
    return packets;
}

} // namespace

TEST(Writer, KeepsExistingFilesAndNumbersTheNewOne)
{
    TempDir dir;
    std::ofstream(dir / "clip.avi") << "old";
    std::ofstream(dir / "clip_1.avi") << "older";
    {
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(AviParams(), 160, 120, dir / "clip.avi", false, false));
        EXPECT_EQ(writer.GetFileName(), dir / "clip_2.avi");
        writer.PutBitmap(MakeGray(160, 120, 90));
        EXPECT_TRUE(writer.EncodePicture());
        writer.Close();
    }
    EXPECT_EQ(std::filesystem::file_size(dir / "clip.avi"), 3u);
    EXPECT_EQ(std::filesystem::file_size(dir / "clip_1.avi"), 5u);
    EXPECT_GT(std::filesystem::file_size(dir / "clip_2.avi"), 1000u);

    // The same writer may create again after closing.
    CFFWriter writer;
    ASSERT_TRUE(writer.Create(AviParams(), 160, 120, dir / "clip.avi", true, false));
    EXPECT_EQ(writer.GetFileName(), dir / "clip.avi");
    writer.Close();
    ASSERT_TRUE(writer.Create(AviParams(), 160, 120, dir / "clip.avi", false, false));
    EXPECT_EQ(writer.GetFileName(), dir / "clip_3.avi");
}

TEST(Writer, PicturesAndSoundFromTwoThreads)
{
    TempDir dir;
    std::string file;
    {
        LogCapture log;
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(AviParams(), 160, 120, dir / "both.avi", true, false));
        std::thread pictures([&] {
            for (int i = 0; i < 50; ++i) {
                writer.PutBitmap(MakeBitmap(160, 120, i));
                writer.EncodePicture();
            }
        });
        const auto tone = MakeTone(88200, 2, 44100);
        for (int64_t done = 0; done < 88200; done += 1000)
            writer.WriteSamples(tone.data() + done * 2, std::min<int64_t>(1000, 88200 - done));
        pictures.join();
        file = writer.GetFileName();
        writer.Close();
        EXPECT_EQ(writer.GetFramesWritten(), 50);
        EXPECT_EQ(writer.GetSamplesAccepted(), 88200);
    }
    // AVI cannot tell the decoder to skip the MP3 encoder's start-up delay, so
    // up to two frames more come back.
    int32_t channels = 0;
    EXPECT_NEAR(static_cast<double>(ReadAllSound(file, channels).size()) / 2, 88200 + 1152, 1152);
    CFFReader reader;
    ASSERT_EQ(reader.Open(file), S_OK);
    int frames = 0;
    while (reader.ReadVideoFrame(false))
        ++frames;
    EXPECT_EQ(frames, 50);
}

TEST(Writer, ReportsItsAverageEncodingTimeWhenDestroyed)
{
    TempDir dir;
    LogCapture log;
    {
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(AviParams(), 160, 120, dir / "t.avi", true, false));
        for (int i = 0; i < 3; ++i)
            writer.EncodePicture();
        EXPECT_EQ(writer.GetEncodeTiming().GetHits(), 3);
    }
    EXPECT_TRUE(log.Contains("Average video encoding time 00:00:"));
    EXPECT_TRUE(log.Contains(", hit count: 3"));
}

TEST(Writer, FailedCreateLogsWhyAndLeavesNothingOpen)
{
    TempDir dir;
    AVFileParams unknownVideo = AviParams();
    unknownVideo.videoCodec = 114;
    AVFileParams unknownExtension = AviParams();
    unknownExtension.format = "xyz";
    AVFileParams noFrameRate = AviParams(0.0);
    AVFileParams unknownAudio = AviParams();
    unknownAudio.audioCodec = 86025;  // MACE3: decoder only

    const struct {
        const char* name;
        AVFileParams params;
        std::string path;
        std::vector<std::string> lines;
    } cases[] = {
        {"missing folder", AviParams(), dir / "missing/clip.avi",
         {"Could not open '" + (dir / "missing/clip.avi") + "'"}},
        {"unknown video codec", unknownVideo, dir / "a.avi",
         {"\tpVideoCodec not found: CodecID=114, Codec='NotFound'", "\tError initializing video"}},
        {"unknown extension", unknownExtension, dir / "a.xyz",
         {"\tCould not deduce output format from file extension 'xyz'"}},
        {"no frame rate", noFrameRate, dir / "b.avi", {"\tCould not open video codec", "\tError initializing video"}},
        {"unknown audio codec", unknownAudio, dir / "c.avi",
         {"pAudioCodec not found: CodecID=86025, Codec='MACE3'", "\tError initializing audio"}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        CFFWriter writer;
        EXPECT_FALSE(writer.Create(c.params, 160, 120, c.path, false, true)) << c.name;
        for (const auto& line : c.lines)
            EXPECT_TRUE(log.Contains(line)) << c.name << ": " << line;
        EXPECT_FALSE(writer.HasVideo()) << c.name;
        EXPECT_FALSE(writer.HasAudio()) << c.name;
        // Nothing half open: frames and samples go nowhere, closing is harmless.
        writer.PutBitmap(MakeGray(160, 120, 10));
        EXPECT_TRUE(writer.EncodePicture()) << c.name;
        const auto tone = MakeTone(1000, 2, 44100);
        EXPECT_EQ(writer.WriteSamples(tone.data(), 1000), 0) << c.name;
        writer.Close();
        writer.Close();
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(Writer, MissingFolderIsTriedThreeTimes)
{
    TempDir dir;
    LogCapture log;
    CFFWriter writer;
    EXPECT_FALSE(writer.Create(AviParams(), 160, 120, dir / "no/such/clip.avi", true, false));
    EXPECT_EQ(log.Count("Could not open '" + (dir / "no/such/clip.avi") + "'"), 3u);
}

TEST(Writer, ReadOnlyFolderFailsCleanly)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    TempDir dir;
    std::filesystem::create_directory(dir / "ro");
    std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    CFFWriter writer;
    EXPECT_FALSE(writer.Create(AviParams(), 160, 120, dir / "ro/clip.avi", false, false));
    writer.Close();
    std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_all);
}

TEST(Writer, FullDiskIsAWriteErrorNotACrash)
{
    TempDir dir;
    std::filesystem::create_symlink("/dev/full", dir / "full.avi");
    LogCapture log;
    CFFWriter writer;
    AVFileParams params = AviParams(25.0, 320, 240);
    params.audioCodec = 0;  // pictures only, so that no packet waits for sound to interleave with
    if (!writer.Create(params, 320, 240, dir / "full.avi", true, false)) {
        // Refused at the header: just as good, and said so.
        EXPECT_TRUE(log.Contains("\tCould not write the header of '" + (dir / "full.avi") + "'"));
        return;
    }
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) {
        writer.PutBitmap(MakeBitmap(320, 240, i));
        failed = !writer.EncodePicture();
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(log.Contains("Error while writing video frame"));
    writer.Close();
    writer.Close();
}

TEST(Writer, ShockwaveFlashStopsAfter16000Frames)
{
    TempDir dir;
    AVFileParams params = AviParams(25.0, 32, 32);
    params.format = "swf";
    params.videoCodec = 22;
    params.audioCodec = 0;
    LogCapture log;
    CFFWriter writer;
    ASSERT_TRUE(writer.Create(params, 32, 32, dir / "movie.swf", true, false));
    writer.PutBitmap(MakeGray(32, 32, 128));
    int written = 0;
    while (written < 16000 && writer.EncodePicture())
        ++written;
    EXPECT_EQ(written, 16000);
    EXPECT_FALSE(writer.EncodePicture());
    EXPECT_TRUE(log.Contains("Swf file limitation of 16000 frames reached"));
    EXPECT_EQ(writer.GetFramesWritten(), 16000);
}

TEST(Writer, ClampedSoundNeverRunsAheadOfThePictures)
{
    TempDir dir;
    CFFWriter writer;
    ASSERT_TRUE(writer.Create(AviParams(10.0), 160, 120, dir / "clamp.avi", true, true));
    const auto tone = MakeTone(100000, 2, 44100);
    EXPECT_EQ(writer.WriteSamples(tone.data(), 1000), 0);  // no picture yet, no expected duration
    writer.PutBitmap(MakeGray(160, 120, 50));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(writer.EncodePicture());
    EXPECT_EQ(writer.WriteSamples(tone.data(), 100000), 44100);
    EXPECT_EQ(writer.WriteSamples(tone.data(), 10), 0);
    EXPECT_EQ(writer.GetSamplesAccepted(), 44100);
}

// The silent sound track of a picture file is encoded while the pictures are
// written: every picture keeps its time (the sound's start-up delay does not
// move them), the sound ends with the pictures, and sound and pictures are
// stored interleaved, not the sound after ten seconds of pictures. The
// pictures come much faster than in a conversion, so the sound's thread has
// to keep up. FLV refuses sound before time zero.
TEST(Writer, SilenceAlongsideThePictures)
{
    const Container cases[] = {{"avi", codec_id::MSMPEG4V2, codec_id::MP3},
                 {"mp4", codec_id::MPEG4, codec_id::AAC},
                 {"wmv", codec_id::WMV1, codec_id::WMAV2},
                 {"flv", codec_id::FLV1, codec_id::MP3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        TempDir dir;
        const AVFileParams params = c.Params();
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(params, 160, 120, dir / (std::string("still.") + c.format), true, true));
        writer.EncodeSilenceAlongside();
        constexpr int kFrames = 400;  // 16 s, two pictures
        for (int i = 0; i < kFrames; ++i) {
            if (i == 0 || i == 150)
                writer.PutBitmap(MakeBitmap(160, 120, i));
            ASSERT_TRUE(writer.EncodePicture());
        }
        const std::string file = writer.GetFileName();
        writer.Close();
        EXPECT_EQ(writer.GetSamplesAccepted(), kFrames * 44100 / 25);

        // Read back in time order; the byte positions tell how they are stored.
        const auto packets = StoredPackets(file);
        std::vector<int64_t> pictures;
        std::vector<int64_t> picturePositions;
        int64_t soundEnd = 0;
        int64_t soundFrame = 0;
        int64_t firstSoundPosition = INT64_MAX;
        int64_t lastSoundPosition = 0;
        for (const StoredPacket& p : packets) {
            if (p.stream == 0) {
                pictures.push_back(p.pts);
                picturePositions.push_back(p.position);
            } else {
                soundFrame = std::max(soundFrame, p.duration);
                firstSoundPosition = std::min(firstSoundPosition, p.position);
                lastSoundPosition = std::max(lastSoundPosition, p.position);
                soundEnd = std::max(soundEnd, p.pts + p.duration);
            }
        }
        ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
        for (int i = 0; i < kFrames; ++i)
            ASSERT_NEAR(pictures[static_cast<size_t>(i)] - pictures[0], i * 40000, 1) << "picture " << i;
        // The encoder's start-up delay comes on top where the container
        // cannot tell the decoder to skip it (AVI), and the last frame is full.
        ASSERT_GT(soundFrame, 0);
        EXPECT_NEAR(static_cast<double>(soundEnd - pictures[0]), kFrames * 40000.0, 2.0 * static_cast<double>(soundFrame));
        // The sound may fall two seconds behind while a picture is written.
        EXPECT_LT(firstSoundPosition, picturePositions[100]) << "the sound starts seconds after the pictures";
        EXPECT_GT(lastSoundPosition, picturePositions[kFrames / 2]);
    }
}


// ASF (WMV) and FLV want every packet of the file at or after the one before
// it, whatever its stream; FFmpeg's ASF muxer asserts it and takes the
// process down. Decks of fifty busy slides, a second each or two frames each,
// with the sound coming every way it does: silence encoded alongside (still
// pictures), a sound fed from another thread (music), written before the
// pictures (a track made ahead), and silence written when the file is closed
// (a capture). Every file is whole, decodes, and keeps its packets in time
// order. (A WMV deck with silence alongside aborted the process.)
TEST(Writer, PacketsOfWindowsMediaAndFlashVideoStayInTimeOrder)
{
    enum Sound { Alongside, OtherThread, Ahead, AtClose };
    const Container wmv{"wmv", codec_id::WMV1, codec_id::WMAV2};
    const Container asf{"asf", codec_id::WMV1, codec_id::WMAV1};
    const Container flv{"flv", codec_id::FLV1, codec_id::MP3};
    struct Case {
        Container container;
        Sound sound;
        int framesPerSlide;
    };
    const Case cases[] = {{wmv, Alongside, 25}, {asf, Alongside, 25}, {wmv, Alongside, 2}, {wmv, OtherThread, 2},
                          {wmv, Ahead, 2},      {wmv, AtClose, 25},   {asf, AtClose, 2},   {flv, Alongside, 25},
                          {flv, OtherThread, 2}, {flv, Ahead, 2}};
    constexpr int kSlides = 50;
    for (const Case& t : cases) {
        const Container& c = t.container;
        const Sound sound = t.sound;
        const int framesPerSlide = t.framesPerSlide;
        SCOPED_TRACE(std::string(c.format) + " sound " + std::to_string(sound) + ", " +
                     std::to_string(framesPerSlide) + " frames a slide");
        TempDir dir;
        AVFileParams params = c.Params();
        params.width = 800;
        params.height = 600;
        params.videoBitRate = 2500000;
        const int total = kSlides * framesPerSlide;
        const int64_t samples = int64_t{total} * params.sampleRate / 25;
        const std::vector<int16_t> tone = MakeTone(samples, params.channels, params.sampleRate);
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(params, 800, 600, dir / (std::string("deck.") + c.format), true, true));
        writer.SetExpectedDuration(int64_t{total} * 1000 / 25);
        if (sound == Alongside)
            writer.EncodeSilenceAlongside();
        if (sound == Ahead) {
            ASSERT_EQ(writer.WriteSamples(tone.data(), samples), samples);
        }
        std::thread music;
        if (sound == OtherThread) {
            music = std::thread([&] {
                for (int64_t done = 0; done < samples;) {
                    const int64_t took = writer.WriteSamples(
                        tone.data() + done * params.channels, std::min<int64_t>(3000, samples - done));
                    done += took;
                    if (took == 0)
                        std::this_thread::yield();
                }
            });
        }
        for (int k = 0; k < kSlides; ++k) {
            writer.PutBitmap(BusySlide(800, 600, k % 3));
            for (int i = 0; i < framesPerSlide; ++i)
                ASSERT_TRUE(writer.EncodePicture()) << "slide " << k;
        }
        if (music.joinable())
            music.join();
        const std::string file = writer.GetFileName();
        writer.Close();
        EXPECT_FALSE(writer.HasFailed());

        // In the order they are stored: every picture, and no packet before
        // the one stored before it (FLV and ASF keep milliseconds).
        int pictures = 0;
        int64_t last = INT64_MIN;
        int64_t soundEnd = 0;
        size_t index = 0;
        for (const StoredPacket& p : StoredPackets(file)) {
            pictures += p.stream == 0;
            if (p.stream == 1)
                soundEnd = std::max(soundEnd, p.pts + p.duration);
            ASSERT_GE(p.pts, last) << "packet " << index << " of stream " << p.stream;
            last = p.pts;
            ++index;
        }
        EXPECT_EQ(pictures, total);
        EXPECT_NEAR(static_cast<double>(soundEnd), total * 40000.0, 100000.0);
        EXPECT_EQ(RunCommand("ffmpeg -v error -xerror -i '" + file + "' -f null - 2>&1"), "");
    }
}

// A long stretch of digital silence between sounds (a deck's sound, then
// slides without): the encoder makes its first silent packets, the rest are
// written without it. The file keeps every packet at its time, in one
// continuous run, the silence decodes as silence and the sound after it
// starts exactly as long after the first as it was written.
TEST(Writer, SoundAfterALongSilenceKeepsItsPlace)
{
    const Container cases[] = {{"avi", codec_id::MSMPEG4V2, codec_id::MP3}, {"mp4", codec_id::MPEG4, codec_id::AAC},
                 {"mpg", codec_id::MPEG1VIDEO, codec_id::MP2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        TempDir dir;
        const AVFileParams params = c.Params();
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(params, 160, 120, dir / (std::string("gap.") + c.format), true, true));
        // One second of tone, six of silence, one of tone, in uneven pieces.
        constexpr int64_t kRate = 44100;
        std::vector<int16_t> sound = MakeTone(kRate, 2, kRate);
        sound.resize(static_cast<size_t>(7 * kRate * 2), 0);
        const std::vector<int16_t> again = MakeTone(kRate, 2, kRate);
        sound.insert(sound.end(), again.begin(), again.end());
        const int64_t total = static_cast<int64_t>(sound.size()) / 2;
        // The sound follows the pictures, as in a conversion.
        writer.PutBitmap(MakeBitmap(160, 120, 0));
        int64_t done = 0;
        for (int i = 0; i < 8 * 25; ++i) {
            ASSERT_TRUE(writer.EncodePicture());
            const int64_t due = (i + 1) * kRate / 25;
            while (done < due) {
                const int64_t piece = std::min<int64_t>(1000 + done % 777, due - done);
                ASSERT_EQ(writer.WriteSamples(sound.data() + done * 2, piece), piece);
                done += piece;
            }
        }
        const std::string file = writer.GetFileName();
        writer.Close();

        // One continuous run of sound packets (a frame out of place is off by
        // some 25 ms).
        int64_t end = INT64_MIN;
        int soundPackets = 0;
        for (const StoredPacket& p : StoredPackets(file)) {
            if (p.stream != 1)
                continue;
            if (end != INT64_MIN) {
                ASSERT_NEAR(p.pts, end, 1000) << "sound packet " << soundPackets;  // 90 kHz clocks round
            }
            end = p.pts + p.duration;
            ++soundPackets;
        }
        EXPECT_GT(soundPackets, 8 * kRate / 1152);

        int32_t channels = 0;
        const std::vector<int16_t> decoded = ReadAllSound(file, channels);
        ASSERT_EQ(channels, 2);
        const int64_t frames = static_cast<int64_t>(decoded.size()) / 2;
        EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(total), 3 * 1152.0);
        // Where each tone begins: the first sample above a quiet level after a
        // stretch of silence.
        auto onset = [&](int64_t from) {
            for (int64_t i = from; i < frames; ++i)
                if (std::abs(decoded[static_cast<size_t>(2 * i)]) > 2000)
                    return i;
            return int64_t{-1};
        };
        const int64_t first = onset(0);
        ASSERT_GE(first, 0);
        const int64_t second = onset(first + 3 * kRate);
        ASSERT_GE(second, 0);
        EXPECT_NEAR(static_cast<double>(second - first), 7.0 * kRate, 64.0);
        // The silence between them is silence.
        for (int64_t i = first + kRate + 4096; i < second - 4096; ++i)
            ASSERT_EQ(decoded[static_cast<size_t>(2 * i)], 0) << "sample " << i;
    }
}

// A short capture without sound: its silence is written when the file is
// closed, after all the pictures. The sound's first packet starts before zero
// (the encoder's start-up delay); the pictures keep their times all the same.
TEST(Writer, SilenceWrittenAtTheEndLeavesThePicturesTheirTimes)
{
    const Container cases[] = {{"avi", codec_id::MSMPEG4V2, codec_id::MP3}, {"mp4", codec_id::MPEG4, codec_id::AAC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        TempDir dir;
        const AVFileParams params = c.Params();
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(params, 160, 120, dir / (std::string("short.") + c.format), true, true));
        constexpr int kFrames = 100;  // four seconds
        for (int i = 0; i < kFrames; ++i) {
            writer.PutBitmap(MakeBitmap(160, 120, i));
            ASSERT_TRUE(writer.EncodePicture());
        }
        const std::string file = writer.GetFileName();
        writer.Close();

        std::vector<int64_t> pictures;
        bool sound = false;
        for (const StoredPacket& p : StoredPackets(file)) {
            if (p.stream == 0)
                pictures.push_back(p.pts);
            else
                sound = true;
        }
        EXPECT_TRUE(sound);
        ASSERT_EQ(pictures.size(), static_cast<size_t>(kFrames));
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(pictures[static_cast<size_t>(i)], i * 40000) << "picture " << i;
    }
}

// A slide that stays longer than an hour: FFmpeg's MPEG-4 encoder refuses a
// frame an hour or more after the last one it made, so it must not rest that
// long while the writer repeats the slide. The next slide still comes, and
// every frame keeps its time.
TEST(Writer, AnMpeg4SlideOfMoreThanAnHourIsFollowedByTheNext)
{
    AVFileParams params = Container{"mp4", codec_id::MPEG4, codec_id::AAC}.Params();
    params.frameRate = 5;
    TempDir dir;
    CFFWriter writer;
    ASSERT_TRUE(writer.Create(params, 160, 120, dir / "long.mp4", true, true));
    constexpr int kLong = 5 * 3700;  // an hour and 100 seconds
    constexpr int kNext = 10;
    writer.PutBitmap(MakeBitmap(160, 120, 0));
    for (int i = 0; i < kLong; ++i)
        ASSERT_TRUE(writer.EncodePicture()) << "frame " << i;
    writer.PutBitmap(MakeBitmap(160, 120, 1));
    for (int i = 0; i < kNext; ++i)
        ASSERT_TRUE(writer.EncodePicture()) << "frame " << kLong + i;
    const std::string file = writer.GetFileName();
    writer.Close();

    std::vector<int64_t> pictures;
    for (const StoredPacket& p : StoredPackets(file))
        if (p.stream == 0)
            pictures.push_back(p.pts);
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kLong + kNext));
    EXPECT_EQ(pictures.back() - pictures.front(), int64_t{kLong + kNext - 1} * 200000);
}

TEST(Writer, AudioFileIsPaddedWithSilenceToTheExpectedDuration)
{
    TempDir dir;
    LogCapture log;
    CFFWriter writer;
    AVFileParams params = AviParams();
    ASSERT_TRUE(writer.CreateAudioFile(dir / "sound.wav", params));
    EXPECT_EQ(writer.GetFileName(), dir / "sound.mp3");
    EXPECT_EQ(writer.GetParams().format, "mp3");
    writer.SetExpectedDuration(10000);
    const auto tone = MakeTone(4 * 44100, 2, 44100);
    EXPECT_EQ(writer.WriteSamples(tone.data(), 4 * 44100), 4 * 44100);
    writer.Close();
    EXPECT_TRUE(log.Contains("Final silence 6000ms, 264600 samples"));
    EXPECT_EQ(writer.GetSamplesAccepted(), 441000);

    int32_t channels = 0;
    const auto sound = ReadAllSound(dir / "sound.mp3", channels);
    ASSERT_EQ(channels, 2);
    // Ten seconds, give or take one encoder frame at the end.
    EXPECT_NEAR(static_cast<double>(sound.size()) / 2, 441000, 1152);
}

TEST(Writer, EncoderSampleLayoutsKeepChannelsApart)
{
    // MP3, AAC and WMA encoders want planar or floating-point samples; a
    // conversion that mixed up channels or samples would show in the tones.
    const struct {
        int32_t videoCodec;
        int32_t audioCodec;
        const char* file;
    } cases[] = {{0, 86017, "a.mp3"}, {13, 86018, "b.mp4"}, {18, 86024, "c.wmv"}, {2, 86019, "d.mpg"}};
    for (const auto& c : cases) {
        TempDir dir;
        AVFileParams params = AviParams();
        params.videoCodec = c.videoCodec;
        params.audioCodec = c.audioCodec;
        params.sampleRate = 48000;
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(params, 160, 120, dir / c.file, true, false)) << c.file;
        const int64_t frames = 2 * 48000;
        const auto tone = MakeTone(frames, 2, 48000, 500.0);
        for (int64_t done = 0; done < frames; done += 4800) {
            if (writer.HasVideo()) {
                writer.PutBitmap(MakeGray(160, 120, 100));
                for (int k = 0; k < 2 * 25 * 4800 / frames; ++k)
                    writer.EncodePicture();
            }
            ASSERT_EQ(writer.WriteSamples(tone.data() + done * 2, 4800), 4800);
        }
        const std::string path = writer.GetFileName();
        writer.Close();

        int32_t channels = 0;
        const auto sound = ReadAllSound(path, channels);
        ASSERT_EQ(channels, 2) << c.file;
        ASSERT_GT(sound.size(), static_cast<size_t>(frames)) << c.file;
        // Count rising zero crossings over the middle second of each channel:
        // 500 Hz on the first, 1000 Hz on the second.
        for (int ch = 0; ch < 2; ++ch) {
            int crossings = 0;
            double energy = 0;
            for (int64_t i = 24000; i < 72000; ++i) {
                const int16_t a = sound[static_cast<size_t>(i * 2 + ch)];
                const int16_t b = sound[static_cast<size_t>((i + 1) * 2 + ch)];
                crossings += a < 0 && b >= 0;
                energy += static_cast<double>(a) * a;
            }
            EXPECT_NEAR(crossings, 500 * (ch + 1), 10) << c.file << " channel " << ch;
            EXPECT_NEAR(std::sqrt(energy / 48000), 12000 / std::sqrt(2.0), 1500) << c.file << " channel " << ch;
        }
    }
}

TEST(Writer, LowSampleRatesCapTheAudioBitRate)
{
    TempDir dir;
    AVFileParams params = AviParams();
    params.sampleRate = 8000;
    params.channels = 1;
    params.audioBitRate = 128000;
    CFFWriter writer;
    ASSERT_TRUE(writer.CreateAudioFile(dir / "low.mp3", params));
    const auto tone = MakeTone(8000, 1, 8000);
    writer.WriteSamples(tone.data(), 8000);
    writer.Close();

    CFFReader reader;
    ASSERT_EQ(reader.Open(dir / "low.mp3"), S_OK);
    EXPECT_EQ(reader.GetDescription().audioBitRate, 48000);
    EXPECT_EQ(reader.GetDescription().sampleRate, 8000);
    EXPECT_EQ(reader.GetDescription().channels, 1);
}

TEST(Writer, WriteImageTakesOnlyPicturesOfTheEncodersFormatAndSize)
{
    TempDir dir;
    LogCapture log;
    CFFWriter writer;
    ASSERT_TRUE(writer.Create(AviParams(), 160, 120, dir / "images.avi", true, false));
    ASSERT_EQ(writer.GetPixelFormat(), 0);
    EXPECT_EQ(writer.GetWidth(), 160);
    EXPECT_EQ(writer.GetHeight(), 120);

    CFFImage empty;
    EXPECT_FALSE(writer.WriteImage(empty, 1));
    CFFImage wrongSize(0, 162, 120);
    EXPECT_FALSE(writer.WriteImage(wrongSize, 1));
    CFFImage wrongFormat(3, 160, 120);
    EXPECT_FALSE(writer.WriteImage(wrongFormat, 1));
    EXPECT_EQ(log.Count("Failed to write current image"), 3u);

    CFFImage good(0, 160, 120);
    EXPECT_TRUE(writer.WriteImage(good, 0));
    EXPECT_EQ(writer.GetFramesWritten(), 0);
    EXPECT_TRUE(writer.WriteImage(good, 3));
    EXPECT_EQ(writer.GetFramesWritten(), 3);
}

TEST(Writer, AbortStopsPicturesAndSilence)
{
    struct Progress : CProgressHandler {
        void OnProgress(double) override {}
    } progress;
    TempDir dir;
    CFFWriter writer(&progress);
    ASSERT_TRUE(writer.Create(AviParams(), 160, 120, dir / "abort.avi", true, false));
    writer.PutBitmap(MakeGray(160, 120, 10));
    EXPECT_TRUE(writer.EncodePicture());
    progress.SetAbort();
    EXPECT_FALSE(writer.EncodePicture());
    CFFImage image(0, 160, 120);
    EXPECT_FALSE(writer.WriteImage(image, 2));
    EXPECT_EQ(writer.WriteSilence(100000), 0);
    EXPECT_EQ(writer.GetFramesWritten(), 1);
}
