#pragma once
// A recording from the user's sound input (the microphone) into a WAV file, as
// the manual conversion records the presenter's narration. The engine sees only
// this; the sound adapter opens the real input, tests pass scripted ones.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class CAbstractSoundRecording {
public:
    virtual ~CAbstractSoundRecording() = default;
    // Ends the recording and completes the file. Its first sample then belongs
    // to the tick firstSampleTick (ms, GetTickCount): what was recorded before
    // that moment is cut off, a recording that began later is preceded by
    // silence. False with a reason when the file could not be completed.
    virtual bool Stop(uint32_t firstSampleTick, std::string& error) = 0;
};

// Opens the input and starts recording into wavPath (created as soon as the
// first samples come). Null with a reason when the input cannot be opened or
// does not start.
using SoundRecordingOpener =
    std::function<std::unique_ptr<CAbstractSoundRecording>(const std::string& wavPath, std::string& error)>;

} // namespace platform
