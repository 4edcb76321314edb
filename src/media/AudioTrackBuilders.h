#pragma once
// Lay-out of one sound source on the video timeline: each builder writes its
// source into a writer and fills the time between sounds with silence, so that
// every sound starts at its own time.
#include <cstdint>
#include <string>
#include <vector>

#include "media/AudioMix.h"
#include "media/MMLayers.h"
#include "platform/HResult.h"

class CFFWriter;

// Decodes a file (converted to the writer's channels, rate and 16-bit samples)
// and writes at most limit sample frames of it (0 = no limit), looping the file
// when asked. S_OK; S_FALSE when the file has no sound; E_FAIL when it cannot
// be opened; E_ABORT after a cancel. written (may be null) receives the count.
HRESULT AppendAudioFile(const std::string& path, AudioAssembler& assembler, CFFWriter& writer, int64_t limit,
                        int64_t* written, bool loop);

// The playlist in order, again and again while loopPlaylist is set, until the
// writer holds the assembler's duration (never more).
HRESULT AddBackgroundMusic(AudioAssembler& assembler, CFFWriter& writer, const std::vector<std::string>& playlist,
                           bool loopPlaylist);

// The hook's recordings, each named after the tick at which it started, laid out
// from startTick to endTick: every recording starts at its tick and is cut (or,
// with "loop" in its name, repeated) to reach the next one.
HRESULT AssembleHookWaves(AudioAssembler& assembler, CFFWriter& writer, const std::string& folder, int64_t startTick,
                          int64_t endTick);

// One layer of media sounds over the whole duration, each starting at its start
// and sounding until its end (over and over when it loops), at most until the
// next one starts.
HRESULT AssembleMediaLayer(AudioAssembler& assembler, CFFWriter& writer, const CMMLayersArray::Layer& layer);

// All layers: one straight into the writer, several through temporary files
// mixed into it.
HRESULT AssembleExternalAudio(AudioAssembler& assembler, CFFWriter& writer, const CMMLayersArray& layers);

// The tick of a hook recording: the value of its name's leading digits (0 when
// there are none).
int64_t GetHookWaveTick(const std::string& fileName);

// The ".wav" files of a folder (extension in any case), with full paths; false
// when the folder cannot be read.
bool ListWaveFiles(const std::string& folder, std::vector<std::string>& files);
