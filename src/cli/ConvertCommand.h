#pragma once
// "korvane convert": imports presentations and playlists, converts them with
// the conversion run and prints the output paths.
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

struct ConversionServices;

struct ConvertOptions {
    std::vector<std::string> files;
    std::string format;   // id or short name; empty = the current format of the catalogue
    std::string output;   // empty = the saved output directory, else the Videos folder
    bool noAnimations = false;
    // The user presents each slide show on the terminal; narration recorded
    // from the default sound input while presenting.
    bool manual = false;
    bool narration = false;
    std::optional<double> transition;
    bool overrideTimings = false;
    std::vector<std::string> music;
    bool noLoop = false;
    bool ignoreAudio = false;
    bool overwrite = false;
    bool rename = false;
    bool keepAspect = false;
    bool stretch = false;
    std::optional<int> width, height, videoBitrate, audioBitrate;
    std::optional<double> fps;
    // "Create DVD": burn the image (--burn, --burn=DEVICE) and erase a written disc.
    std::string burn;     // empty: do not burn; kBurnAnyDrive: the only drive (or ask)
    bool erase = false;
    // How the slide show is grabbed: empty = chosen by the display, "blit", "print".
    std::string captureMethod;
    // The speaker notes: read aloud (empty: not; kDefaultVoice: with the voice
    // of their language, else English; else the voice for notes whose language
    // has none), shown as subtitles, slides as chapters.
    std::string speakNotes;
    bool subtitles = false;
    bool chapters = false;
};

// The value of a bare --speak-notes.
inline constexpr const char* kDefaultVoice = "default";

// The value of a bare --burn.
inline constexpr const char* kBurnAnyDrive = "auto";

// Adds the subcommand; its options fill options.
CLI::App* AddConvertCommand(CLI::App& app, ConvertOptions& options);

// Runs the conversion: 0 on success, 1 on a failed or cancelled conversion, 2
// for unusable input (the reason is printed on standard error). The run works
// with the services the program's main wires.
int RunConvert(const ConvertOptions& options, const ConversionServices& services);
