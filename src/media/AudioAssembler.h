#pragma once
// Builds the sound track of a conversion from up to four sources -- the sounds
// the hook recorded during the show, the background music, the sound of the
// slides' media items and the narration -- into one audio file that the muxer
// later joins to the picture. A single source is written straight into the
// target; several are each laid out in a temporary file and then mixed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/AVFileParams.h"
#include "platform/HResult.h"

class CProgressHandler;
class CFFWriter;
class CFFMediaInfoArray;

struct AudioAssembler {
    CProgressHandler* pProgress = nullptr; // task texts, steps and the abort flag
    int32_t progressEnabled = 1;
    std::string tempFolder;                // ends with '/'; temporary files go here
    CFFWriter* pWriter = nullptr;          // the sound track being built
    CFFMediaInfoArray* pMedia = nullptr;   // may be none
    std::string hookSoundFolder;           // empty: no hook recordings
    std::string narrationFile;             // empty: no narration
    int64_t duration = 0;                  // target length in milliseconds
};

// Fills the assembler. Refuses (0, with "No valid writer." or "Temp folder does
// not exist '%s'") a writer without sound or a temporary folder that does not
// exist; 1 when ready. A duration of 0 is taken from the writer.
int InitAudioAssembler(const std::string& tempFolder, AudioAssembler& assembler, CFFWriter* writer,
                       CFFMediaInfoArray* media, const std::string& hookSoundFolder, const std::string& narrationFile,
                       int64_t duration);

// S_OK when the track was written; S_FALSE when there is no source (or the only
// one added nothing); a negative result on failure or E_ABORT after a cancel.
HRESULT AssembleAudio(AudioAssembler& assembler, const std::vector<std::string>& playlist, int64_t startTick,
                      int64_t endTick, bool loopPlaylist);

// True when the hook's folder holds at least one ".wav" recording.
bool HasHookWaves(const AudioAssembler& assembler);
// True when the narration file exists, has sound and is not silence (some
// sample beyond +/-2000).
bool CheckNarration(const AudioAssembler& assembler);

// A new MP3 writer "<temp folder><name>.<format>" with the target's parameters,
// the assembler's duration as its expected length and its progress handler; null
// (after "Error creating temporary audio file '%s'") when it cannot be created.
std::unique_ptr<CFFWriter> CreateTemporaryAudio(const AudioAssembler& assembler, const AVFileParams& params,
                                                const std::string& name);

// Mixes the files into the writer: exactly duration milliseconds of sound;
// sources that end early leave silence, longer ones are cut. S_OK, S_FALSE for
// an empty list, E_FAIL when a file cannot be opened, E_ABORT after a cancel.
HRESULT MixAudioFiles(AudioAssembler& assembler, CFFWriter& writer, const std::vector<std::string>& files);

// target += source for channels x count samples, limited to -32768..32767.
void MixSamples(int32_t channels, int16_t* target, const int16_t* source, int64_t count);

// Millisecond and sample-frame conversions of the assembly, rounded to nearest.
int64_t MillisecondsToSamples(int64_t milliseconds, int32_t sampleRate);
int64_t SamplesToMilliseconds(int64_t samples, int32_t sampleRate);
