// Subtitle and chapter files as their readers expect them.
#include <gtest/gtest.h>

#include "speech/TextTracks.h"

namespace {

TEST(TextTracks, WebVttAndSubRipCarryEveryCueWithItsTimes)
{
    const std::vector<speech::Cue> cues = {{0, 1500, "Hello <b> & \"you\" --> there"},
                                           {3723004, 3725000, "שלום · 日本語 · Ünï"}};
    EXPECT_EQ(speech::FormatWebVtt(cues),
              "WEBVTT\n\n"
              "00:00:00.000 --> 00:00:01.500\nHello &lt;b&gt; &amp; \"you\" --&gt; there\n\n"
              "01:02:03.004 --> 01:02:05.000\nשלום · 日本語 · Ünï\n\n");
    EXPECT_EQ(speech::FormatSubRip(cues),
              "1\n00:00:00,000 --> 00:00:01,500\nHello <b> & \"you\" --> there\n\n"
              "2\n01:02:03,004 --> 01:02:05,000\nשלום · 日本語 · Ünï\n\n");
}

TEST(TextTracks, ChaptersForTheMuxerAndAsAListOfStartTimes)
{
    const std::vector<speech::Chapter> chapters = {
        {0, 65000, "Intro"}, {65000, 3600000, "a=b; #c\\d"}, {3600000, 3725000, "Ende – Schluss"}};
    EXPECT_EQ(speech::FormatFfMetadataChapters(chapters),
              ";FFMETADATA1\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=65000\ntitle=Intro\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=65000\nEND=3600000\ntitle=a\\=b\\; \\#c\\\\d\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3600000\nEND=3725000\ntitle=Ende – Schluss\n");
    EXPECT_EQ(speech::FormatChapterList(chapters), "0:00 Intro\n1:05 a=b; #c\\d\n1:00:00 Ende – Schluss\n");
}

} // namespace
