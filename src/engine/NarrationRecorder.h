#pragma once
// The presenter's narration during a manual conversion: one recording of the
// sound input into a file of the work folder, which the sound stage mixes into
// the video's sound track.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/HResult.h"
#include "platform/SoundInput.h"

struct NarrationRecorder {
    std::string path;                                           // of the recording; empty when not recording
    std::unique_ptr<platform::CAbstractSoundRecording> device;  // none when not recording

    NarrationRecorder() = default;
    NarrationRecorder(const NarrationRecorder&) = delete;
    NarrationRecorder& operator=(const NarrationRecorder&) = delete;
    // A recording still running is stopped and its file removed.
    ~NarrationRecorder();

    bool IsRecording() const { return device != nullptr; }
};

// A file name "<work folder><n>.nar" not yet present in the work folder (n
// counts up from seed).
std::string MakeNarrationPath(const std::string& workFolder, uint32_t seed);

// Starts recording into path through opener (stopping a running recording
// first). E_FAIL (logged) when the input cannot be opened or started: no file
// is left then.
HRESULT StartNarration(NarrationRecorder& recorder, const platform::SoundRecordingOpener& opener,
                       const std::string& path);

// Stops a running recording and completes its file, its first sample at
// firstSampleTick. Returns the file's path, or empty when nothing was recorded
// or the file could not be completed (then removed, logged).
std::string StopNarration(NarrationRecorder& recorder, uint32_t firstSampleTick);
