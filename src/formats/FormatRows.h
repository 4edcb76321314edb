#pragma once
// The output formats as data: one row per format with its id, its names, its
// file extension (which picks the container), its default settings and what its
// settings page offers. The catalogue (VideoFormat.h) builds its formats from
// these rows, the settings pages fill their lists from them, and the command
// line takes its format names from them; adding a format is adding a row.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A choice of one list that fixes another: "when" the choice is this value (or
// for any value, kAnyChoice), the other list offers these values. The first
// entry that fits counts.
inline constexpr int32_t kAnyChoice = -1;
struct ValuesWhen {
    int32_t when = kAnyChoice;
    std::vector<int32_t> values;
};
// The values the first fitting entry gives, or null when none fits.
const std::vector<int32_t>* FindValuesWhen(const std::vector<ValuesWhen>& entries, int32_t choice);

// An entry of a list of standards: its text and stored value.
struct NamedChoice {
    const char* text = "";
    int32_t value = 0;
};

// The picture size a TV standard and a video standard fix (kAnyChoice fits any).
struct StandardSize {
    int32_t tvStandard = kAnyChoice;
    int32_t videoStandard = kAnyChoice;
    int32_t width = 0;
    int32_t height = 0;
};

// What a format's settings page offers in place of the base lists; an empty
// list keeps the base list. Audio codec 0 is "No audio".
struct VideoPageData {
    std::vector<int32_t> videoCodecs;
    std::vector<int32_t> videoBitRates;   // kbit/s
    std::vector<std::pair<int32_t, int32_t>> sizes;
    std::vector<int32_t> frameRates;      // fps × 1000
    std::vector<int32_t> audioCodecs;
    std::vector<int32_t> audioBitRates;   // bit/s
    std::vector<int32_t> sampleRates;

    // The lists that follow another list's choice.
    std::vector<ValuesWhen> videoBitRatesByCodec;   // by the video codec chosen
    std::vector<ValuesWhen> audioBitRatesByCodec;   // by the audio codec chosen
    // MPEG pages: the TV and video standards offered, the size they fix, and
    // the frame rate the TV standard fixes.
    std::vector<NamedChoice> tvStandards;
    std::vector<NamedChoice> videoStandards;
    std::vector<StandardSize> standardSizes;
    std::vector<ValuesWhen> frameRatesByTvStandard;
};

// The settings a format starts with before anything is stored.
struct FormatDefaults {
    int32_t videoCodec = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t videoBitRate = 0;  // kbit/s
    double frameRate = 0.0;
    int32_t audioCodec = 0;    // 0 = no audio
    int32_t audioBitRate = 0;  // bit/s
    int32_t sampleRate = 0;
    int32_t channels = 0;      // 1 stereo, 0 mono
    // MPEG formats only.
    int32_t tvStandard = 0;
    int32_t videoStandard = 0;
};

struct FormatRow {
    int32_t id = 0;
    // The name "korvane convert -f" and batch manifests take.
    const char* shortName = "";
    // The text of the format lists, and the name of the format's stored settings.
    const char* displayName = "";
    // The output file's extension; the writer chooses the container by it.
    const char* extension = "";
    // An MPEG format (CMpegVideoFormat): TV and video standard, DVD image.
    bool mpeg = false;
    FormatDefaults defaults;
    // The class of the format's settings page; null for a format without one.
    const char* pageClass = nullptr;
    VideoPageData page;
};

// Every format, in the order of the main window's output-format list.
const std::vector<FormatRow>& FormatRows();
// The row of a format id, or null.
const FormatRow* FindFormatRow(int32_t formatId);
// The id of a format given by its short name (any case) or its id in digits;
// 0 when no format has it.
int FindFormatIdByName(const std::string& text);
// The short names in list order, joined by ", " (for help texts).
std::string FormatShortNames();
