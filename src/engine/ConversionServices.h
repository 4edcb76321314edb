#pragma once
// The components a conversion run works with: the office it opens the
// presentations in, the sound-track assembly, the movie embedding, the DVD step
// and the creators of the conversion variants. The run gets them with its
// parameters from the top of the program, which wires the real ones
// (DefaultConversionServices() in DefaultServices.h); tests pass doubles.
// Nothing here is process-wide.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VelmoraLib/include/Presentation.h"
#include "platform/HResult.h"
#include "platform/SoundInput.h"

class CFFMediaInfoArray;
class CFFWriter;
class CProgressHandler;
class CSingleConversion;
class CTotalConversion;
struct AVFileParams;
struct ConversionParams;

enum ConversionVariant {
    Manual,         // TimingMode 1: the user presents the show
    NoAnimations,   // DisableAnimation: from exported slide pictures
    WithAnimations, // capture of the running slide show
    Rendered,       // RenderShow: the slide show rendered on the office's clock
};
constexpr size_t kConversionVariantCount = 4;

const char* GetConversionVariantName(ConversionVariant variant);

// What the office's display must offer a run (see PlanDisplay in RunBuilder.h).
struct DisplayNeeds {
    int width = 0;       // a picture of width x height shows whole
    int height = 0;
    bool openGl = true;  // the slide show's 3D transitions draw with OpenGL
    bool operator==(const DisplayNeeds&) const = default;
};

// What the sound stage hands to the audio assembly.
struct SoundTrackRequest {
    std::string workFolder;          // ends with '/'
    CFFWriter* writer = nullptr;     // the open audio file
    CFFMediaInfoArray* layers = nullptr;
    std::string recordingsFolder;    // folder of the hook recordings, or empty
    std::string narrationFile;       // or empty
    std::string speechFile;          // the spoken notes on the video's time line, or empty
    std::vector<std::pair<int64_t, int64_t>> speechSpans;  // where they are heard (ms)
    int64_t duration = 0;            // ms
    std::vector<std::string> playlist;
    int64_t windowStart = 0;         // sound window, ticks in ms
    int64_t windowEnd = 0;
    bool loop = false;
    CProgressHandler* progress = nullptr;
};

// Builds the sound track into request.writer: 0 written, 1 nothing to add,
// negative on failure (logged by the assembler).
using SoundTrackAssembler = std::function<HRESULT(const SoundTrackRequest& request)>;

// Pastes the played movies into the finished picture file (S_OK, S_FALSE when
// there was nothing to paste, negative on failure).
using MovieEmbedder = std::function<HRESULT(const std::string& videoFile, CProgressHandler* progress,
                                            const CFFMediaInfoArray& layers, const AVFileParams& params)>;

// The run's DVD step: runs on the run thread after the last presentation and
// returns the run's result (negative on error, 0 or 1 otherwise).
using DvdStep = std::function<HRESULT(CTotalConversion& run)>;

// Makes a variant's conversion object (not yet started) for presentation index.
using ConversionCreator = std::function<std::unique_ptr<CSingleConversion>(ConversionParams* params, int index)>;

struct ConversionServices {
    // Starts (or reaches) the office for the presentation sessions.
    PowerPointFactory officeFactory;
    // Builds the sound track; none: no conversion gets a sound track.
    SoundTrackAssembler soundTrackAssembler;
    // Pastes played movies into the picture; none: nothing is pasted.
    MovieEmbedder movieEmbedder;
    // Ends a "Create DVD" run (MakeDvdStep); none: such a run fails with kDvdStepMissing.
    DvdStep dvdStep;
    // The user's sound input for the narration of manual conversions; none: no
    // narration is recorded.
    platform::SoundRecordingOpener narrationInput;
    // One creator per ConversionVariant; a variant without one is not available
    // and a run that needs it fails ("Conversion variant %s is not available").
    std::array<ConversionCreator, kConversionVariantCount> creators;
    // Readies the office's display for a run (before the office starts for
    // it, or ends an office whose display does not fit); none: the display is
    // left as it is.
    std::function<void(const DisplayNeeds& needs)> prepareDisplay;
    // The sound-hook library the capturing variants load; empty: the one
    // installed with the program (FindSoundHookLibrary).
    std::string soundHookLibrary;
    // Gives the office program these variables (a rendering's virtual clock);
    // none: the office gets nothing besides its own.
    std::function<void(const std::vector<std::string>& entries)> officeEnvironment;
    // The clock library a rendering preloads into the office; empty: the one
    // installed with the program (FindClockLibrary).
    std::string clockLibrary;

    bool HasVariant(ConversionVariant variant) const
    {
        return static_cast<size_t>(variant) < creators.size() && creators[variant] != nullptr;
    }
};
