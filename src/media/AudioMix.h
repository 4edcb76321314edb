#pragma once
// What the sound-track assembly and its builders share: the assembly's context,
// the conversions between milliseconds and sample frames, temporary audio files
// and the mixing of several files into one track.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/AVFileParams.h"
#include "platform/HResult.h"

class CProgressHandler;
class CFFWriter;
class CFFMediaInfoArray;

// The context of one sound-track assembly, filled by InitAudioAssembler.
struct AudioAssembler {
    CProgressHandler* pProgress = nullptr; // task texts, steps and the abort flag
    int32_t progressEnabled = 1;
    std::string tempFolder;                // ends with '/'; temporary files go here
    CFFWriter* pWriter = nullptr;          // the sound track being built
    CFFMediaInfoArray* pMedia = nullptr;   // may be none
    std::string hookSoundFolder;           // empty: no hook recordings
    std::string narrationFile;             // empty: no narration
    std::string speechFile;                // empty: no spoken notes
    // Where the spoken notes are heard (ms, in order): music is lowered there.
    std::vector<std::pair<int64_t, int64_t>> speechSpans;
    int64_t duration = 0;                  // target length in milliseconds
};

// Sample frames per block in which sound is decoded, written and mixed.
constexpr int64_t kAudioBlockSamples = 32768;

// A new MP3 writer "<temp folder><name>.<format>" with the target's parameters,
// the assembler's duration as its expected length and its progress handler; null
// (after "Error creating temporary audio file '%s'") when it cannot be created.
std::unique_ptr<CFFWriter> CreateTemporaryAudio(const AudioAssembler& assembler, const AVFileParams& params,
                                                const std::string& name);

// Mixes the files into the writer: exactly duration milliseconds of sound;
// sources that end early leave silence, longer ones are cut. S_OK, S_FALSE for
// an empty list, E_FAIL when a file cannot be opened, E_ABORT after a cancel.
// lowered (when given, one flag per file) names the files that are lowered
// under the assembler's speech spans.
HRESULT MixAudioFiles(AudioAssembler& assembler, CFFWriter& writer, const std::vector<std::string>& files,
                      const std::vector<bool>* lowered = nullptr);

// How loud music stays under speech, and how long it takes to get there and back.
constexpr double kMusicUnderSpeechGain = 0.3;
constexpr double kMusicLoweringMs = 300.0;

// The gain of lowered sound at ms: kMusicUnderSpeechGain inside a span, 1 far
// from every span, a straight ramp over kMusicLoweringMs before and after.
double GainUnderSpeech(const std::vector<std::pair<int64_t, int64_t>>& spans, double ms);

// Applies GainUnderSpeech to count sample frames that start at sample frame first.
void LowerUnderSpeech(const std::vector<std::pair<int64_t, int64_t>>& spans, int32_t sampleRate, int32_t channels,
                      int16_t* samples, int64_t first, int64_t count);

// target += source for channels x count samples, limited to -32768..32767.
void MixSamples(int32_t channels, int16_t* target, const int16_t* source, int64_t count);

// Millisecond and sample-frame conversions of the assembly, rounded to nearest.
int64_t MillisecondsToSamples(int64_t milliseconds, int32_t sampleRate);
int64_t SamplesToMilliseconds(int64_t samples, int32_t sampleRate);
