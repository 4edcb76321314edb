// The speaker notes of a conversion without speech: subtitles spread over each
// slide's stretch of the video, chapters named by the titles, and notes that
// cannot be read.
#include <gtest/gtest.h>

#include "VelmoraLib/OfficeDoubles.h"
#include "engine/SpokenNotes.h"

namespace {

using officetest::FakePresentation;

FakePresentation Deck()
{
    FakePresentation deck;
    deck.slides.resize(4);
    deck.notes[1] = {"One. Two.\n", "en-GB", "Intro"};
    deck.notes[2] = {"", "", ""};
    deck.notes[3] = {"Third slide speaks.\n", "de-DE", ""};
    deck.notes[4] = {"Never shown.\n", "", "Hidden"};
    return deck;
}

TEST(SpokenNotes, SubtitlesSpreadOverEachShownSlideAndChaptersNamedByTitles)
{
    FakePresentation deck = Deck();
    NotesOptions options;
    options.subtitles = true;
    options.chapters = true;
    CSpokenNotes notes(options);
    std::vector<std::string> told;
    notes.Prepare(deck, 4, nullptr, [&](const std::string& t) { told.push_back(t); }, nullptr);
    EXPECT_TRUE(told.empty());
    EXPECT_FALSE(notes.WillSpeak());
    // The show went 1, 2, 3 and ended before slide 4; slide 1 reported twice.
    notes.SlideShownAt(1, 0);
    notes.SlideShownAt(2, 3000);
    notes.SlideShownAt(1, 2500);
    notes.SlideShownAt(3, 4000);
    notes.SlideShownAt(9, 4500);
    notes.SetEnd(6000);
    EXPECT_FALSE(notes.HasSpeech());

    const std::vector<speech::Cue> cues = notes.Cues();
    ASSERT_EQ(cues.size(), 3u);
    const std::tuple<int64_t, int64_t, const char*> want[] = {
        {0, 1500, "One."}, {1500, 3000, "Two."}, {4000, 6000, "Third slide speaks."}};
    for (size_t i = 0; i < cues.size(); ++i) {
        EXPECT_EQ(cues[i].startMs, std::get<0>(want[i])) << i;
        EXPECT_EQ(cues[i].endMs, std::get<1>(want[i])) << i;
        EXPECT_EQ(cues[i].text, std::get<2>(want[i])) << i;
    }
    const std::vector<speech::Chapter> chapters = notes.Chapters();
    ASSERT_EQ(chapters.size(), 3u);
    EXPECT_EQ(chapters[0].title, "Intro");
    EXPECT_EQ(chapters[1].title, "Slide 2");
    EXPECT_EQ(chapters[2].title, "Slide 3");
    EXPECT_EQ(chapters[1].startMs, 3000);
    EXPECT_EQ(chapters[1].endMs, 4000);
    EXPECT_EQ(chapters[2].endMs, 6000);

    // Without speech the slides keep their times.
    deck.slides[0].timing = {true, 1.0};
    notes.LengthenSlides(deck);
    EXPECT_EQ(deck.slides[0].timing.advanceTime, 1.0);
}

TEST(SpokenNotes, NotesThatCannotBeReadLeaveNoSubtitlesAndSaySo)
{
    FakePresentation deck = Deck();
    deck.notesError = "the office went away";
    NotesOptions options;
    options.speak = true;
    options.subtitles = true;
    options.chapters = true;
    CSpokenNotes notes(options);
    std::vector<std::string> told;
    notes.Prepare(deck, 4, nullptr, [&](const std::string& t) { told.push_back(t); }, nullptr);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("the speaker notes could not be read (the office went away)"), std::string::npos);
    EXPECT_FALSE(notes.WillSpeak());
    EXPECT_FALSE(notes.WantsSubtitles());
    notes.SlideShownAt(1, 0);
    notes.SetEnd(1000);
    EXPECT_TRUE(notes.Cues().empty());
    // The chapters stay, with the slides' numbers for names.
    ASSERT_EQ(notes.Chapters().size(), 1u);
    EXPECT_EQ(notes.Chapters()[0].title, "Slide 1");
}

} // namespace
