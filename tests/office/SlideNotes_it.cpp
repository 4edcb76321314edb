// Speaker notes, their language and slide titles read from a real LibreOffice,
// on a deck the test writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "office/Office.h"
#include "support/NotesDeck.h"

namespace fs = std::filesystem;
using test_support::NotesParagraph;
using test_support::NotesSlide;

namespace {

class SlideNotesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = fs::temp_directory_path() / ("korvane-notes-it-" + std::to_string(getpid()));
        fs::create_directories(s_scratch);
        setenv("TMPDIR", s_scratch.c_str(), 1);
        const std::string cache = std::string(KORVANE_BINARY_DIR) + "/office-test-cache";
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        office::ShutdownOffice();
        std::error_code ec;
        fs::remove_all(s_scratch, ec);
    }
    static fs::path s_scratch;
};
fs::path SlideNotesTest::s_scratch;

std::string LongNote()
{
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "Sentence number " + std::to_string(i) + " of a long note goes on for a while. ";
    return text;
}

TEST_F(SlideNotesTest, NotesTextLanguageAndTitleOfEachSlide)
{
    const std::string deck = (s_scratch / "notes.fodp").string();
    test_support::WriteNotesDeck(
        deck, {
                  NotesSlide{"Welcome",
                             {NotesParagraph{"Hello and welcome, see ", "en-GB", 'w',
                                             "<text:a xlink:type=\"simple\" xlink:href=\"https://example.org/\">our "
                                             "site</text:a> and slide <text:page-number>1</text:page-number>."},
                              NotesParagraph{"This is the first slide.", "en-GB"}},
                             1},
                  NotesSlide{"Zweite Folie",
                             {NotesParagraph{"Guten Tag. Die Prüfung läuft über zwei Sätze.", "de-DE"}},
                             1},
                  NotesSlide{"", {}, 1},
                  NotesSlide{"Long", {NotesParagraph{LongNote(), "en-US"}}, 1},
                  NotesSlide{"Écritures  du\tmonde",
                             {NotesParagraph{"Café naïve façade.", "fr-FR"},
                              NotesParagraph{"日本語の発表者ノートです。とても長い文章になりました。", "ja-JP", 'a'},
                              NotesParagraph{"مرحبا", "ar-EG", 'c'}},
                             1},
              });
    std::string error;
    auto app = office::CreateOfficeApplication(error);
    ASSERT_TRUE(app) << error;
    auto presentation = app->Open(deck, true, false);
    ASSERT_TRUE(presentation);
    ASSERT_EQ(presentation->SlideCount(), 5);

    struct Want {
        std::string title, text, language;
    };
    const Want want[] = {
        {"Welcome", "Hello and welcome, see our site and slide 1.\nThis is the first slide.\n", "en-GB"},
        {"Zweite Folie", "Guten Tag. Die Prüfung läuft über zwei Sätze.\n", "de-DE"},
        {"", "", ""},
        {"Long", LongNote().substr(0, LongNote().size() - 1) + "\n", "en-US"},
        {"Écritures du monde",
         "Café naïve façade.\n日本語の発表者ノートです。とても長い文章になりました。\nمرحبا\n", "ja-JP"},
    };
    for (int slide = 1; slide <= 5; ++slide) {
        SCOPED_TRACE("slide " + std::to_string(slide));
        const office::SlideNotes notes = presentation->GetSlideNotes(slide);
        const Want& w = want[slide - 1];
        EXPECT_EQ(notes.title, w.title);
        EXPECT_EQ(notes.text, w.text);
        EXPECT_EQ(notes.language, w.language);
    }
    EXPECT_THROW(presentation->GetSlideNotes(6), office::COfficeError);
    presentation->Close();
}

} // namespace
