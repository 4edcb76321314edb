#pragma once
// Builds the sound track of a conversion from up to four sources -- the sounds
// the hook recorded during the show, the background music, the sound of the
// slides' media items and the narration -- into one audio file that the muxer
// later joins to the picture. A single source is written straight into the
// target; several are each laid out in a temporary file and then mixed.
#include <cstdint>
#include <string>
#include <vector>

#include "media/AudioMix.h"
#include "platform/HResult.h"

class CFFWriter;
class CFFMediaInfoArray;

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
