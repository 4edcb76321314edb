// Pasting movies into the finished slide video: where, when, at which speed,
// and that the finished video survives every failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

extern "C" {
#include <libavutil/frame.h>
}

#include "media/EmbedMultimedia.h"
#include "media/FFImage.h"
#include "media/FFReader.h"
#include "media/FFWriter.h"
#include "media/MediaInfo.h"
#include "MediaTwoTestSupport.h"

using namespace mt_test;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 160, kH = 120;
// The slide is blue; movie picture k is a gray of level 40 + 20 k, so both the
// movie and which of its pictures shows can be read back from one pixel.
constexpr uint8_t kSlide[3] = {200, 40, 40};

AVFileParams Lossless(int w, int h, double rate)
{
    AVFileParams p;
    p.format = "avi";
    p.videoCodec = 34; // FFV1: lossless, so pixels can be compared exactly
    p.width = w;
    p.height = h;
    p.frameRate = rate;
    p.audioCodec = 0;
    return p;
}

void WriteVideo(const std::string& path, const AVFileParams& p, int frames,
                const std::function<void(int, uint8_t*)>& colour)
{
    CFFWriter writer;
    ASSERT_TRUE(writer.Create(p, p.width, p.height, path, true, false));
    std::vector<uint8_t> rows(static_cast<size_t>(p.width * p.height * 3));
    for (int f = 0; f < frames; ++f) {
        uint8_t bgr[3];
        colour(f, bgr);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = bgr[i % 3];
        writer.PutPixels(rows.data(), p.width * 3, p.width, p.height);
        ASSERT_TRUE(writer.EncodePicture());
    }
    writer.Close();
}

// Every picture of a file as B,G,R.
std::vector<CFFImage> ReadAll(const std::string& path)
{
    AVFileParams want = Lossless(kW, kH, 25.0);
    want.sourcePixelFormat = 3;
    CFFReader reader;
    EXPECT_EQ(reader.Open(path, &want), S_OK);
    std::vector<CFFImage> frames;
    while (CFFImagePtr f = reader.ReadVideoFrame(false))
        frames.push_back(*f);
    return frames;
}

const uint8_t* Pixel(const CFFImage& image, int x, int y)
{
    const AVFrame* p = image.GetPicture();
    return p->data[0] + y * p->linesize[0] + 3 * x;
}

// -1 for the slide, the movie picture's number otherwise, below -1000 for anything else.
int Classify(const uint8_t* bgr)
{
    // Two colour-space round trips (B,G,R to 4:2:0 and back, twice) move a level a little.
    auto near = [](int a, int b) { return std::abs(a - b) <= 7; };
    if (near(bgr[0], kSlide[0]) && near(bgr[1], kSlide[1]) && near(bgr[2], kSlide[2]))
        return -1;
    if (near(bgr[0], bgr[1]) && near(bgr[1], bgr[2]) && bgr[0] >= 30) {
        int k = (bgr[0] - 30) / 20;
        if (near(bgr[0], 40 + 20 * k))
            return k;
    }
    return -1000 - bgr[0];
}

std::unique_ptr<CFFMediaInfo> MovieItem(const std::string& path, int64_t start, int64_t end, int l, int t, int w, int h)
{
    auto item = std::make_unique<CFFMediaInfo>();
    item->mediaType = kMediaTypeMovie;
    item->path = path;
    item->start = start;
    item->end = end;
    item->left = l;
    item->top = t;
    item->width = w;
    item->height = h;
    return item;
}

class Embedding : public ::testing::Test {
protected:
    void SetUp() override
    {
        slide = dir / "Show_tmp.avi";
        movie = dir / "clip.avi";
        // Four seconds of slide at 25 frames per second; a one-second movie at 10.
        WriteVideo(slide, Lossless(kW, kH, 25.0), 100, [](int, uint8_t* c) { std::copy(kSlide, kSlide + 3, c); });
        WriteVideo(movie, Lossless(40, 30, 10.0), 10, [](int f, uint8_t* c) {
            c[0] = c[1] = c[2] = static_cast<uint8_t>(40 + 20 * f);
        });
    }
    TempDir dir;
    std::string slide, movie;
};

} // namespace

TEST_F(Embedding, MoviesPlayAtTheirPlaceAndSpeedAndLoopExceptAtTheEnd)
{
    CFFMediaInfoArray media;
    // A: 1.5 s slot for a 1 s movie: it starts over. B: the movie ends 100 ms
    // before its slot does, too late to start over. C: not a movie.
    media.Add(MovieItem(movie, 1000, 2500, 20, 10, 40, 30));
    media.Add(MovieItem(movie, 1000, 2100, 90, 70, 40, 30));
    auto sound = std::make_unique<CFFMediaInfo>();
    sound->mediaType = kMediaTypeSound;
    sound->path = "/nowhere.wav";
    media.Add(std::move(sound));

    RecordingProgress progress;
    ASSERT_EQ(EmbedMultimedia(slide, &progress, media, nullptr), S_OK);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2); // no leftovers
    EXPECT_EQ(progress.Texts().at(0), "Embedding multimedia video...");

    auto frames = ReadAll(slide);
    ASSERT_EQ(frames.size(), 100u);
    std::vector<int> shownA, shownB;
    for (int n = 0; n < 100; ++n) {
        const int64_t t = n * 40;
        const CFFImage& f = frames[n];
        // Outside both rectangles, also right beside their edges: the slide.
        for (auto [x, y] : {std::pair {0, 0}, {19, 10}, {60, 10}, {20, 9}, {20, 40}, {89, 70}, {130, 99}, {159, 119}})
            ASSERT_EQ(Classify(Pixel(f, x, y)), -1) << "frame " << n << " at " << x << "," << y;
        int a = Classify(Pixel(f, 20, 10));
        int b = Classify(Pixel(f, 129, 99));
        // The whole rectangle shows the same picture.
        EXPECT_EQ(Classify(Pixel(f, 59, 39)), a) << n;
        EXPECT_EQ(Classify(Pixel(f, 90, 70)), b) << n;
        if (t < 1000 || t > 2500)
            EXPECT_EQ(a, -1) << n;
        else
            shownA.push_back(a);
        if (t < 1000 || t > 2100)
            EXPECT_EQ(b, -1) << n;
        else
            shownB.push_back(b);
    }
    // A: 38 frames (1000..2480 ms); pictures 0..9 then 0..4 again, each for 2 or 3
    // frames (10 pictures per second at 25 frames per second).
    ASSERT_EQ(shownA.size(), 38u);
    std::vector<int> runs;
    std::vector<int> order;
    for (size_t i = 0; i < shownA.size(); ++i) {
        if (i == 0 || shownA[i] != shownA[i - 1]) {
            order.push_back(shownA[i]);
            runs.push_back(0);
        }
        ++runs.back();
    }
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4}));
    for (size_t i = 0; i + 1 < runs.size(); ++i)
        EXPECT_TRUE(runs[i] == 2 || runs[i] == 3) << "picture " << order[i] << " shown " << runs[i];
    // B: the same pictures until the movie ends at 2000 ms; in the last 100 ms of
    // its slot it is not started over, so the slide shows.
    ASSERT_EQ(shownB.size(), 28u);
    for (size_t i = 0; i < 25; ++i)
        EXPECT_EQ(shownB[i], shownA[i]) << i;
    for (size_t i = 25; i < 28; ++i)
        EXPECT_EQ(shownB[i], -1) << i;
}

// A movie the deck does not loop plays once from its slot's start: its first
// picture in the first frame of the slot, each picture once in order, then its
// last picture until the slot ends.
TEST_F(Embedding, AMovieThatDoesNotLoopPlaysOnceAndKeepsItsLastPicture)
{
    CFFMediaInfoArray media;
    auto once = MovieItem(movie, 1010, 3000, 20, 10, 40, 30);
    once->loop = false;
    media.Add(std::move(once));
    ASSERT_EQ(EmbedMultimedia(slide, nullptr, media, nullptr), S_OK);

    auto frames = ReadAll(slide);
    ASSERT_EQ(frames.size(), 100u);
    std::vector<int> order;
    int firstFrame = -1, lastPictureFrames = 0;
    for (int n = 0; n < 100; ++n) {
        const int shown = Classify(Pixel(frames[n], 30, 20));
        const int64_t t = n * 40;
        if (t < 1010 || t > 3000) {
            EXPECT_EQ(shown, -1) << n;
            continue;
        }
        if (firstFrame < 0)
            firstFrame = n;
        if (order.empty() || order.back() != shown)
            order.push_back(shown);
        if (shown == 9)
            ++lastPictureFrames;
    }
    EXPECT_EQ(firstFrame, 26);  // 1040 ms: the first frame at or after the slot's start
    EXPECT_EQ(Classify(Pixel(frames[26], 30, 20)), 0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "played more than once";
    // 1 s of movie in a 2 s slot: its last picture holds for about the second half.
    EXPECT_GE(lastPictureFrames, 25);
}

TEST_F(Embedding, NothingToEmbedLeavesTheVideoAlone)
{
    const auto before = ReadFile(slide);
    CFFMediaInfoArray empty;
    EXPECT_EQ(EmbedMultimedia(slide, nullptr, empty, nullptr), S_FALSE);
    CFFMediaInfoArray soundsOnly;
    auto sound = std::make_unique<CFFMediaInfo>();
    sound->mediaType = kMediaTypeSound;
    soundsOnly.Add(std::move(sound));
    EXPECT_EQ(EmbedMultimedia(slide, nullptr, soundsOnly, nullptr), S_FALSE);
    EXPECT_EQ(ReadFile(slide), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

TEST_F(Embedding, EveryFailureGivesTheFinishedVideoItsNameBack)
{
    const auto before = ReadFile(slide);
    WriteFile(dir / "notes.txt", "not a video");
    struct Case { const char* name; std::string path; std::string moviePath; HRESULT result; };
    const Case cases[] = {
        {"movie missing", slide, dir / "missing.avi", E_FAIL},
        {"movie is no media", slide, dir / "notes.txt", E_FAIL},
        {"video without extension", dir / "Show_tmp", movie, E_INVALIDARG},
        {"video missing", dir / "gone.avi", movie, E_FAIL},
    };
    for (const auto& c : cases) {
        LogCapture log;
        CFFMediaInfoArray media;
        media.Add(MovieItem(c.moviePath, 0, 1000, 0, 0, 40, 30));
        EXPECT_EQ(EmbedMultimedia(c.path, nullptr, media, nullptr), c.result) << c.name;
        EXPECT_EQ(ReadFile(slide), before) << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 3) << c.name;
    }
    // A file that is not a video at all keeps its name and content too.
    LogCapture log;
    CFFMediaInfoArray media;
    media.Add(MovieItem(movie, 0, 1000, 0, 0, 40, 30));
    EXPECT_EQ(EmbedMultimedia(dir / "notes.txt", nullptr, media, nullptr), S_OK);
    EXPECT_EQ(ReadFile(dir / "notes.txt"), "not a video");
}

TEST_F(Embedding, CancelKeepsAPlayableFile)
{
    CFFMediaInfoArray media;
    media.Add(MovieItem(movie, 0, 4000, 0, 0, 40, 30));
    RecordingProgress progress;
    progress.abortAbove = 20.0;
    EXPECT_EQ(EmbedMultimedia(slide, &progress, media, nullptr), S_OK);
    auto frames = ReadAll(slide);
    EXPECT_GT(frames.size(), 10u);
    EXPECT_LT(frames.size(), 100u);
}

TEST(PastePicture, CopiesInsideAndClipsAtTheEdges)
{
    struct Case { int32_t format; int x, y, w, h; };
    const Case cases[] = {
        {0, 4, 2, 6, 4}, {0, 5, 3, 5, 3},     // odd place and size: chroma at half
        {0, 12, 8, 10, 10}, {3, 12, 8, 10, 10}, // reaches past the right and bottom edges
        {3, 0, 0, 16, 12}, {0, 16, 12, 4, 4},   // whole picture; fully outside
    };
    for (const auto& c : cases) {
        CFFImage target(c.format, 16, 12), source(c.format, 10, 10);
        for (int plane = 0; plane < (c.format == 0 ? 3 : 1); ++plane) {
            AVFrame* t = target.GetPicture();
            AVFrame* s = source.GetPicture();
            std::memset(t->data[plane], 1, static_cast<size_t>(t->linesize[plane]) * (plane ? 6 : 12));
            std::memset(s->data[plane], 9, static_cast<size_t>(s->linesize[plane]) * (plane ? 5 : 10));
        }
        PastePicture(c.format, *source.GetPicture(), 10, 10, *target.GetPicture(), 16, 12, c.w, c.h, c.x, c.y);
        const AVFrame* t = target.GetPicture();
        const int bpp = c.format == 3 ? 3 : 1;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= c.x && y >= c.y && x < c.x + std::min(c.w, 10) && y < c.y + std::min(c.h, 10);
                EXPECT_EQ(t->data[0][y * t->linesize[0] + bpp * x], inside ? 9 : 1) << c.x << "," << c.y << " " << x << "," << y;
            }
        if (c.format == 0)
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x) {
                    const bool inside = x >= c.x / 2 && y >= c.y / 2 && x < c.x / 2 + std::min(c.w, 10) / 2 &&
                                        y < c.y / 2 + std::min(c.h, 10) / 2;
                    EXPECT_EQ(t->data[1][y * t->linesize[1] + x], inside ? 9 : 1) << "chroma " << x << "," << y;
                }
    }
}

TEST_F(Embedding, AnEncoderWithAnotherPictureLayoutGetsConvertedPictures)
{
    // MJPEG wants full-range 4:2:0: the pasted pictures are converted for it.
    const std::string jpeg = dir / "Jpeg_tmp.avi";
    AVFileParams p = Lossless(kW, kH, 25.0);
    p.videoCodec = 8;
    p.videoBitRate = 4000000;
    WriteVideo(jpeg, p, 25, [](int, uint8_t* c) { std::copy(kSlide, kSlide + 3, c); });
    CFFMediaInfoArray media;
    media.Add(MovieItem(movie, 0, 1000, 40, 40, 40, 30));
    ASSERT_EQ(EmbedMultimedia(jpeg, nullptr, media, nullptr), S_OK);
    auto frames = ReadAll(jpeg);
    ASSERT_EQ(frames.size(), 25u);
    EXPECT_EQ(Classify(Pixel(frames[0], 60, 55)), 0);
    EXPECT_EQ(Classify(Pixel(frames[24], 60, 55)), 9);
    EXPECT_EQ(Classify(Pixel(frames[24], 10, 10)), -1);
}
