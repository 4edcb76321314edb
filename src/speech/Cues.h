#pragma once
// Subtitle cues of a slide's notes: from the times at which the synthesiser
// speaks each sentence and word, or, for notes not spoken, spread over the
// slide's time by the length of their text. A cue is a sentence, or a part of
// a long sentence cut between words; every character of the notes other than
// white space is in exactly one cue.
#include <cstdint>
#include <string>
#include <vector>

#include "speech/Synthesizer.h"

namespace speech {

struct Cue {
    int64_t startMs = 0;
    int64_t endMs = 0;
    std::string text;  // one line, white space collapsed
};

// The longest cue, in characters, before a sentence is cut between words.
constexpr size_t kMaxCueCharacters = 84;

// Cues of a text spoken as speech describes it (times from the speech's start;
// the last cue ends with the speech).
std::vector<Cue> CuesFromSpeech(const std::string& text, const Speech& speech);

// Cues of a text shown for durationMs, each for a share of it as long as its
// share of the text's characters.
std::vector<Cue> CuesSpreadOverTime(const std::string& text, int64_t durationMs);

// The pieces of a text a cue may hold, as [begin, end) byte ranges: sentences
// (ended by . ! ? … or their East Asian forms, or a paragraph's end), the long
// ones cut at spaces into pieces of at most kMaxCueCharacters.
std::vector<std::pair<size_t, size_t>> SplitIntoCueTexts(const std::string& text);

// The text of a range on one line: white space (line ends included) collapsed
// to single blanks, none at either end.
std::string OneLine(const std::string& text, size_t begin, size_t end);

} // namespace speech
