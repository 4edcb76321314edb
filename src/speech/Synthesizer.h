#pragma once
// Speech from text with eSpeak NG's library: the voices it has, and the sound
// of a text with the times at which each sentence and word of it is spoken.
// The library keeps one state for the process: every call here takes turns.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "speech/Voices.h"

namespace speech {

class CSpeechError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a sentence or a word of the text begins in the sound.
struct SpeechMark {
    enum class Kind { Sentence, Word };
    Kind kind = Kind::Word;
    size_t offset = 0;  // byte offset of its first character in the text
    size_t length = 0;  // bytes (a word's; 0 for a sentence)
    int64_t ms = 0;     // from the start of the sound
};

struct Speech {
    int sampleRate = 0;
    std::vector<int16_t> samples;  // mono
    std::vector<SpeechMark> marks; // in the order spoken

    int64_t DurationMs() const
    {
        return sampleRate > 0 ? static_cast<int64_t>(samples.size()) * 1000 / sampleRate : 0;
    }
};

// The synthesiser's voices; throws CSpeechError when it cannot be started.
std::vector<Voice> ListVoices();

// Speaks text (UTF-8) with the voice (its identifier). Each paragraph (ended
// by '\n') is spoken as a whole of its own, with a short pause after it.
// Throws CSpeechError when the synthesiser cannot be started or the voice
// cannot be loaded.
Speech Speak(const std::string& text, const std::string& voiceIdentifier);

} // namespace speech
