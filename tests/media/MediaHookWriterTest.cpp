// The media description file as the writer leaves it reads back through the
// loader with the same items, also while an item has not ended yet.
#include <gtest/gtest.h>

#include "media/MediaHookWriter.h"
#include "media/MediaInfo.h"
#include "media/MediaTestFiles.h"
#include "media/MediaTwoTestSupport.h"

using namespace mt_test;

TEST(MediaHookWriter, ItemsReadBackAtTheirTimesAndPlacesAfterEveryWrite)
{
    TempDir dir;
    const std::string ini = dir / "MediaHook.ini";
    const std::string sound = dir / "tone.wav";
    WriteWav(sound, std::vector<int16_t>(8000 * 2, 1000), 1, 8000); // 2 s
    const MediaRect capture {0, 0, 800, 600};
    // Ticks above 2^31 must survive the file's signed integers.
    const uint32_t base = 3'000'000'000u;

    CMediaHookWriter writer(ini);
    const int movie = writer.BeginItem(kMediaTypeMovie, "/decks/clip.mp4", base + 1500, {100, 50, 420, 290});
    const int tone = writer.BeginItem(kMediaTypeSound, sound, base + 2000);
    ASSERT_EQ(movie, 0);
    ASSERT_EQ(tone, 1);

    {   // Nothing has ended yet: the sound lasts its file's length.
        CFFMediaInfoArray media;
        media.LoadMediaHookIni(ini, base, capture);
        ASSERT_EQ(media.GetSize(), 2u);
        EXPECT_EQ(media[1]->start, 2000);
        EXPECT_EQ(media[1]->end, 4000);
    }

    ASSERT_TRUE(writer.EndItem(movie, base + 6500));
    ASSERT_TRUE(writer.EndItem(tone, base + 3000));
    EXPECT_FALSE(writer.EndItem(2, base + 7000));

    CFFMediaInfoArray media;
    media.LoadMediaHookIni(ini, base, capture);
    ASSERT_EQ(media.GetSize(), 2u);
    EXPECT_EQ(media.GetMovieCount(), 1);
    const CFFMediaInfo& m = *media[0];
    EXPECT_EQ(m.mediaType, kMediaTypeMovie);
    EXPECT_EQ(m.path, "/decks/clip.mp4");
    EXPECT_EQ(m.left, 100);
    EXPECT_EQ(m.top, 50);
    EXPECT_EQ(m.width, 320);
    EXPECT_EQ(m.height, 240);
    EXPECT_EQ(m.start, 1500);
    EXPECT_EQ(m.end, 6500);
    const CFFMediaInfo& s = *media[1];
    EXPECT_EQ(s.mediaType, kMediaTypeSound);
    EXPECT_EQ(s.path, sound);
    EXPECT_EQ(s.start, 2000);
    EXPECT_EQ(s.end, 3000);
}
