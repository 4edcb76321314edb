// The options sheet's rules that need no window: what a typed transition time
// may be, which files are audio CD tracks, the sheet's title, and the music
// list's reordering at its ends.
#include <gtest/gtest.h>

#include "ui/PptOptionsLogic.h"

TEST(PptOptionsLogic, TransitionTimeText)
{
    struct Case {
        const char* text;
        bool accepted;
        double seconds;
    };
    // From 1 to 1000 seconds, both included.
    const Case cases[] = {{"6", true, 6.0},       {" 12.5 ", true, 12.5},  {"999.5", true, 999.5},
                          {"1e2", true, 100.0},   {"1", true, 1.0},        {"1000", true, 1000.0},
                          {"0.999", false, 0},    {"1000.001", false, 0},  {"0.001", false, 0},
                          {"-3", false, 0},       {"0", false, 0},         {"12,5", false, 0},
                          {"six", false, 0},      {"", false, 0},          {"7 s", false, 0},
                          {"nan", false, 0},      {"inf", false, 0}};
    for (const Case& c : cases) {
        double seconds = -1;
        EXPECT_EQ(ui::ParseTransitionTime(c.text, seconds), c.accepted) << '"' << c.text << '"';
        if (c.accepted) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
    EXPECT_EQ(ui::TransitionTimeText(6.0), "6");
    EXPECT_EQ(ui::TransitionTimeText(12.5), "12.5");
    EXPECT_EQ(ui::TransitionTimeText(0.25), "0.25");
    EXPECT_EQ(ui::TransitionTimeText(1000), "1000");
}

TEST(PptOptionsLogic, NamesAndCdaTracks)
{
    EXPECT_EQ(ui::OptionsSheetTitle(""), "Default options");
    EXPECT_EQ(ui::OptionsSheetTitle("talk"), "talk options");
    EXPECT_TRUE(ui::IsCdaFile("/media/cd/Track01.CDA"));
    EXPECT_TRUE(ui::IsCdaFile("track.cda"));
    EXPECT_FALSE(ui::IsCdaFile("/music/cda/song.mp3"));
    EXPECT_FALSE(ui::IsCdaFile("/music/x.cda.mp3"));
    EXPECT_FALSE(ui::IsCdaFile("/music/cda"));
    EXPECT_FALSE(ui::IsCdaFile("/music.cda/song"));
}

TEST(PptOptionsLogic, MusicListEnds)
{
    CConversionSettings s;
    s.MusicFiles = {"a", "b"};
    EXPECT_EQ(ui::MoveMusicFile(s, 0, -1), -1);
    EXPECT_EQ(ui::MoveMusicFile(s, 1, 1), -1);
    EXPECT_EQ(ui::MoveMusicFile(s, -1, 1), -1);
    EXPECT_EQ(s.MusicFiles, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ui::MoveMusicFile(s, 0, 1), 1);
    EXPECT_EQ(s.MusicFiles, (std::vector<std::string>{"b", "a"}));
    s.IgnorePptAudio = 1;
    EXPECT_FALSE(ui::RemoveMusicFile(s, 2));
    EXPECT_TRUE(ui::RemoveMusicFile(s, 0));
    EXPECT_EQ(s.IgnorePptAudio, 1);
    // The last one too: "Ignore audio" is the user's choice, music or not.
    EXPECT_TRUE(ui::RemoveMusicFile(s, 0));
    EXPECT_TRUE(s.MusicFiles.empty());
    EXPECT_EQ(s.IgnorePptAudio, 1);
}
