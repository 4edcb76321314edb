#pragma once
// What a user chose for a conversion run, as a front end (the command line,
// the window) hands it to the run builder (RunBuilder.h): the presentations,
// the format and what this run changes of it, the options that replace each
// presentation's own settings, how the show is grabbed, who hears of the run,
// and the services the program's top wired.
#include <optional>
#include <string>
#include <vector>

#include "engine/ConversionServices.h"

class CBaseVideoFormat;
class CManualControlHandler;
class CPPTInfoArray;
class CProgressHandler;
class CTaskHandler;

// Changes of the chosen format for this run alone (none is stored).
struct FormatOverrides {
    std::optional<int> width;
    std::optional<int> height;
    std::optional<double> frameRate;
    std::optional<int> videoBitRate;         // kbit/s
    std::optional<int> audioBitRateKbit;     // kbit/s
};

// Options that replace the settings of every presentation of the run; an
// option left unset keeps each presentation's own (the window's runs set none:
// each presentation carries its options).
struct PresentationChoices {
    std::optional<bool> stillPictures;       // still pictures of the slides, no slide show
    std::optional<bool> manual;              // the user presents each show (manual timing)
    std::optional<bool> narration;           // recorded while presenting (manual only)
    std::optional<double> transitionSeconds;
    std::optional<bool> overrideTimings;
    std::optional<std::vector<std::string>> music;
    std::optional<bool> loopMusic;
    std::optional<bool> ignoreShowSound;
    std::optional<bool> overwrite;
    std::optional<bool> keepAspect;
    // The speaker notes: read aloud (voice: the key for notes in a language
    // without a voice, empty for the default), as subtitles, slides as chapters.
    std::optional<bool> speakNotes;
    std::optional<std::string> notesVoice;
    std::optional<bool> subtitles;
    std::optional<bool> chapters;
};

struct RunRequest {
    // The chosen format as the catalogue holds it; the run gets a copy with
    // the overrides.
    const CBaseVideoFormat* format = nullptr;
    FormatOverrides overrides;
    // The presentations in list order; the choices are written into their
    // settings. The caller keeps the list for the run's length.
    CPPTInfoArray* presentations = nullptr;
    PresentationChoices choices;
    std::string outputFolder;                // created and writable
    std::string workFolder;                  // under which the run works; empty: the default
    // How the slide show becomes video for the whole run: -1 as each
    // presentation's settings say (RenderShow; recorded with the grab chosen
    // by the display), platform::kCaptureBlit or platform::kCapturePrint to
    // record it with that grab, kCaptureRender to render it (the show on the
    // office's clock). Rendering is for automatic timing: a show a person
    // presents is recorded whatever is asked here or set.
    int captureMethod = -1;
    CProgressHandler* progress = nullptr;    // progress, warnings, the abort flag
    CTaskHandler* tasks = nullptr;           // the steps
    CManualControlHandler* manualControl = nullptr;
    // The components the run works with, wired by the program's top.
    ConversionServices services;
};
