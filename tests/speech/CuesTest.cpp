// Subtitle cues: sentences and long sentences cut between words, timed by the
// synthesiser's marks or spread by length; no character is ever lost.
#include <gtest/gtest.h>

#include "speech/Cues.h"

namespace {

using speech::Cue;
using speech::Speech;
using speech::SpeechMark;

std::string WithoutSpaces(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\t')
            out += c;
    return out;
}

std::string Joined(const std::vector<Cue>& cues)
{
    std::string out;
    for (const Cue& cue : cues)
        out += cue.text;
    return out;
}

TEST(Cues, TextsSplitIntoSentencesAndLongSentencesBetweenWords)
{
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    const std::string longSentence =
        "this sentence goes on and on with many words so that it is much longer than one cue may be on screen";
    const Case cases[] = {
        {"One. Two! Three?\n", {"One.", "Two!", "Three?"}},
        {"Version 2.5 is out. Next", {"Version 2.5 is out.", "Next"}},  // a dot inside a number ends nothing
        {"A line\nwithout a stop\n", {"A line", "without a stop"}},
        {"\"Quoted.\" Then (this.) done", {"\"Quoted.\"", "Then (this.)", "done"}},
        {"日本語です。二番目！三番目？", {"日本語です。", "二番目！", "三番目？"}},
        {"  \n \n", {}},
        {longSentence, {"this sentence goes on and on with many words so that it is much longer than one cue",
                        "may be on screen"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const auto& [b, e] : speech::SplitIntoCueTexts(c.text))
            got.push_back(speech::OneLine(c.text, b, e));
        EXPECT_EQ(got, c.pieces) << c.text;
    }
}

TEST(Cues, SpokenCuesStartWithTheirFirstWordAndEndWhereTheNextBegins)
{
    const std::string text = "Hello there. \"Second\" one!\n";
    Speech speech;
    speech.sampleRate = 1000;
    speech.samples.resize(4000);  // 4 s
    speech.marks = {
        {SpeechMark::Kind::Sentence, 0, 0, 0},     {SpeechMark::Kind::Word, 0, 5, 0},
        {SpeechMark::Kind::Word, 6, 5, 400},       {SpeechMark::Kind::Sentence, 14, 0, 1500},
        {SpeechMark::Kind::Word, 14, 6, 1500},     {SpeechMark::Kind::Word, 22, 3, 2100},
    };
    const std::vector<Cue> cues = speech::CuesFromSpeech(text, speech);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].text, "Hello there.");
    EXPECT_EQ(cues[0].startMs, 0);
    EXPECT_EQ(cues[0].endMs, 1500);
    // The quote before the first word does not make the cue start early.
    EXPECT_EQ(cues[1].text, "\"Second\" one!");
    EXPECT_EQ(cues[1].startMs, 1500);
    EXPECT_EQ(cues[1].endMs, 4000);
}

TEST(Cues, APieceWithNothingSpokenOfItsOwnJoinsTheCueBefore)
{
    const std::string text = "Look at this. ★ ★. Next one.";
    Speech speech;
    speech.sampleRate = 1000;
    speech.samples.resize(3000);
    speech.marks = {{SpeechMark::Kind::Word, 0, 4, 100}, {SpeechMark::Kind::Word, 5, 2, 300},
                    {SpeechMark::Kind::Word, 8, 4, 500}, {SpeechMark::Kind::Word, text.find("Next"), 4, 2000}};
    const std::vector<Cue> cues = speech::CuesFromSpeech(text, speech);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].text, "Look at this. ★ ★.");
    EXPECT_EQ(cues[0].startMs, 100);
    EXPECT_EQ(cues[1].startMs, 2000);
    EXPECT_EQ(WithoutSpaces(Joined(cues)), WithoutSpaces(text));
}

TEST(Cues, SpreadCuesShareTheTimeByLengthAndKeepEveryCharacter)
{
    const std::string text = "Short. A sentence three times as long!\nمرحبا بالعالم. 日本語のテキスト。Ünïcödé façade…";
    const std::vector<Cue> cues = speech::CuesSpreadOverTime(text, 10000);
    ASSERT_EQ(cues.size(), 5u);
    EXPECT_EQ(cues.front().startMs, 0);
    EXPECT_EQ(cues.back().endMs, 10000);
    for (size_t i = 1; i < cues.size(); ++i)
        EXPECT_EQ(cues[i].startMs, cues[i - 1].endMs);
    // "Short." has 6 characters, the next sentence 26 (blanks do not count).
    EXPECT_NEAR(static_cast<double>(cues[1].endMs - cues[1].startMs) / static_cast<double>(cues[0].endMs - cues[0].startMs),
                26.0 / 6.0, 0.1);
    EXPECT_EQ(WithoutSpaces(Joined(cues)), WithoutSpaces(text));
    EXPECT_TRUE(speech::CuesSpreadOverTime("", 5000).empty());
    EXPECT_TRUE(speech::CuesSpreadOverTime("Text.", 0).empty());
}

} // namespace
