// Reading the hook's media description, moving and ordering its items, and
// spreading the sounds over layers.
#include <gtest/gtest.h>


#include "MediaTestFiles.h"
#include "media/FFWriter.h"
#include "media/MMLayers.h"
#include "media/MediaInfo.h"
#include "MediaTwoTestSupport.h"
#include "platform/IniFile.h"

using namespace mt_test;

namespace {

const MediaRect kCapture {100, 50, 100 + 640, 50 + 480}; // 640 x 480 at (100, 50)
constexpr uint32_t kBase = 1000000;

struct Loaded {
    std::vector<CFFMediaInfo> items;
    int32_t itemCount, movieCount;
    int64_t firstStart;
};

Loaded Load(const std::string& text, uint32_t base = kBase)
{
    platform::CIniFile ini;
    ini.Parse(text);
    CFFMediaInfoArray media;
    EXPECT_EQ(media.LoadMediaHookIni(ini, base, kCapture), S_OK);
    Loaded out {{}, media.GetItemCount(), media.GetMovieCount(), media.GetFirstStart()};
    for (size_t i = 0; i < media.GetSize(); ++i)
        out.items.push_back(*media[i]);
    return out;
}

} // namespace

TEST(MediaHookIni, ReadsItemsAndSkipsInvalidSectionsWithTheirLines)
{
    TempDir dir;
    const std::string wav = dir / "3s.wav";
    WriteLevelWav(wav, 3000, 8000);
    LogCapture log;
    Loaded m = Load(
        "[Sections]\nCount=7\n"
        "[Section 0]\nMediaType=2\nStartTick=999999\nPath=" + wav + "\n"          // before the base: ignored entirely
        "[Section 1]\nMediaType=2\nStartTick=1002500\nPath=" + wav + "\n"         // no EndTick: 3 s of sound
        "[Section 2]\nMediaType=3\nStartTick=1004000\nEndTick=1009000\nPath=/m.avi\n"
        "Top=60\nLeft=120\nWidth=620\nHeight=470\n"                              // exactly fits (right and bottom edge)
        "[Section 3]\nMediaType=3\nStartTick=1004000\nEndTick=1009000\nPath=/m.avi\n"
        "Top=60\nLeft=120\nWidth=621\nHeight=100\n"                              // one pixel too wide
        "[Section 4]\nMediaType=2\nStartTick=1003000\nEndTick=1004000\n"          // no path
        "[Section 5]\nMediaType=0\nStartTick=1001200\n"                          // nothing to add, but the first start
        "[Section 6]\nMediaType=7\nStartTick=1005000\nEndTick=1005001\nPath=/x\n"); // kept, used by nobody
    ASSERT_EQ(m.items.size(), 3u);
    EXPECT_EQ(m.itemCount, 3);
    EXPECT_EQ(m.movieCount, 1);
    EXPECT_EQ(m.firstStart, 1200);

    EXPECT_EQ(m.items[0].mediaType, 2);
    EXPECT_EQ(m.items[0].start, 2500);
    EXPECT_EQ(m.items[0].end, 5500);
    EXPECT_EQ(m.items[0].path, wav);

    EXPECT_EQ(m.items[1].mediaType, 3);
    EXPECT_EQ(m.items[1].start, 4000);
    EXPECT_EQ(m.items[1].end, 9000);
    EXPECT_EQ(m.items[1].top, 10);
    EXPECT_EQ(m.items[1].left, 20);
    EXPECT_EQ(m.items[1].width, 620);
    EXPECT_EQ(m.items[1].height, 470);

    EXPECT_EQ(m.items[2].mediaType, 7);

    EXPECT_TRUE(log.Has("Incorrect video parameters in section Section 3: Top: 10; Left: 20; Width: 621; Height:100\n"))
        << log.Text();
    EXPECT_TRUE(log.Has("Empty path in Section 4\n"));
}

TEST(MediaHookIni, BadInputNeverCrashesOrHangs)
{
    struct Case { const char* name; std::string text; size_t items; int64_t firstStart; };
    const Case cases[] = {
        {"empty file", "", 0, -1},
        {"no sections", "[Sections]\nCount=0\n[Section 0]\nMediaType=2\nStartTick=1000001\nPath=/a\n", 0, -1},
        {"negative count", "[Sections]\nCount=-5\n[Section 0]\nMediaType=2\nStartTick=1000001\nPath=/a\n", 0, -1},
        {"huge count, one section",
         "[Sections]\nCount=2147483647\n[Section 9]\nMediaType=2\nStartTick=1000010\nEndTick=1000020\nPath=/a\n", 1, 10},
        {"names that \"Section %d\" never makes",
         "[Sections]\nCount=10\n[Section 05]\nMediaType=2\nStartTick=1000001\nPath=/a\n"
         "[Section -1]\nMediaType=2\nStartTick=1000001\nPath=/a\n", 0, -1},
        {"garbage numbers", "[Sections]\nCount=2x\n[Section 0]\nMediaType=two\nStartTick=junk\n"
                            "[Section 1]\nMediaType=3\nStartTick=1000005\nEndTick=-1\nPath=/nonexistent/m.avi\n"
                            "Top=-2147483648\nLeft=2147483647\nWidth=-1\nHeight=99999999999\n", 0, 5},
        {"path to a device", "[Sections]\nCount=1\n[Section 0]\nMediaType=2\nStartTick=1000003\nPath=/dev/zero\n", 1, 3},
    };
    for (const auto& c : cases) {
        Loaded m = Load(c.text);
        EXPECT_EQ(m.items.size(), c.items) << c.name;
        EXPECT_EQ(m.firstStart, c.firstStart) << c.name;
    }
    // A device is never opened: the sound just has no length.
    EXPECT_EQ(Load(cases[6].text).items.at(0).end, 3);
}

TEST(MediaHookIni, MissingSectionsCountAsStartZeroOnlyFromTickZero)
{
    const std::string text = "[Sections]\nCount=3\n[Section 1]\nMediaType=2\nStartTick=700\nEndTick=800\nPath=/a\n";
    EXPECT_EQ(Load(text, 0).firstStart, 0);    // sections 0 and 2 read as start tick 0
    EXPECT_EQ(Load(text, 500).firstStart, 200);
}

TEST(MediaHookIni, TicksPastAWrapOfTheCounterKeepTheirPlace)
{
    // The capture starts 4096 ms before the 32-bit tick counter wraps.
    const uint32_t base = 0xFFFFF000u;
    const Loaded m = Load("[Sections]\nCount=3\n"
                          "[Section 0]\nMediaType=2\nStartTick=4294962176\nEndTick=4294963000\nPath=/before\n"
                          "[Section 1]\nMediaType=2\nStartTick=4294964000\nEndTick=1000\nPath=/across\n"
                          "[Section 2]\nMediaType=2\nStartTick=1000\nEndTick=2000\nPath=/after\n",
                          base);
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_EQ(m.items[0].path, "/across");
    EXPECT_EQ(m.items[0].start, 800);
    EXPECT_EQ(m.items[0].end, 5096);
    EXPECT_EQ(m.items[1].path, "/after");
    EXPECT_EQ(m.items[1].start, 5096);
    EXPECT_EQ(m.items[1].end, 6096);
    EXPECT_EQ(m.firstStart, 800);
}

TEST(MediaHookIni, MovieWithoutSoundOrEndPlaysForItsOwnLength)
{
    TempDir dir;
    const std::string movie = dir / "silent.avi";
    {
        AVFileParams p; // two seconds of pictures at 10 per second, no sound
        p.format = "avi";
        p.videoCodec = 13;
        p.width = 64;
        p.height = 48;
        p.frameRate = 10;
        p.audioCodec = 0;
        CFFWriter writer;
        ASSERT_TRUE(writer.Create(p, 64, 48, movie, true, false));
        std::vector<uint8_t> rows(64 * 48 * 3, 100);
        for (int f = 0; f < 20; ++f) {
            writer.PutPixels(rows.data(), 64 * 3, 64, 48);
            ASSERT_TRUE(writer.EncodePicture());
        }
    }
    Loaded m = Load("[Sections]\nCount=1\n[Section 0]\nMediaType=3\nStartTick=1000100\nPath=" + movie +
                    "\nTop=50\nLeft=100\nWidth=64\nHeight=48\n");
    ASSERT_EQ(m.items.size(), 1u);
    EXPECT_EQ(m.items[0].start, 100);
    EXPECT_NEAR(static_cast<double>(m.items[0].end), 2100.0, 1.0);
}

TEST(MediaInfoArray, ShiftAndStableSortByStart)
{
    CFFMediaInfoArray media;
    const int64_t starts[] = {3000, 1000, 3000, 500, 1000};
    for (size_t i = 0; i < std::size(starts); ++i) {
        auto item = std::make_unique<CFFMediaInfo>();
        item->start = starts[i];
        item->end = starts[i] + 100;
        item->path = std::to_string(i);
        media.Add(std::move(item));
    }
    media.ShiftTimes(-499);
    media.SortByStart();
    std::string order;
    for (size_t i = 0; i < media.GetSize(); ++i) {
        order += media[i]->path;
        EXPECT_EQ(media[i]->end - media[i]->start, 100);
    }
    EXPECT_EQ(order, "31402");
    EXPECT_EQ(media[0]->start, 1);
}

TEST(MMLayers, SoundsThatTouchGoToDifferentLayers)
{
    struct Item { int32_t type; int64_t start, end; };
    struct Case { const char* name; std::vector<Item> items; std::vector<std::vector<uint32_t>> layers; int32_t sounds; };
    const Case cases[] = {
        {"touching at 5000", {{2, 0, 5000}, {2, 1000, 2000}, {2, 5000, 6000}}, {{0}, {1, 2}}, 3},
        {"movies take no layer", {{3, 0, 9000}, {2, 0, 100}, {2, 200, 300}}, {{1, 2}}, 2},
        {"contained item", {{2, 0, 10000}, {2, 4000, 5000}, {2, 10001, 10002}}, {{0, 2}, {1}}, 3},
        {"all at once", {{2, 0, 10}, {2, 0, 10}, {2, 0, 10}}, {{0}, {1}, {2}}, 3},
        {"nothing", {}, {}, 0},
    };
    for (const auto& c : cases) {
        CFFMediaInfoArray media;
        for (const auto& i : c.items) {
            auto item = std::make_unique<CFFMediaInfo>();
            item->mediaType = i.type;
            item->start = i.start;
            item->end = i.end;
            media.Add(std::move(item));
        }
        CMMLayersArray layers;
        int32_t sounds = -1;
        EXPECT_EQ(layers.BuildLayers(media, sounds), static_cast<int32_t>(c.layers.size())) << c.name;
        EXPECT_EQ(sounds, c.sounds) << c.name;
        for (size_t l = 0; l < c.layers.size() && l < layers.GetSize(); ++l)
            EXPECT_EQ(layers[l], c.layers[l]) << c.name << " layer " << l;
        // Built again from scratch, not appended.
        EXPECT_EQ(layers.BuildLayers(media, sounds), static_cast<int32_t>(c.layers.size())) << c.name;
    }
}
