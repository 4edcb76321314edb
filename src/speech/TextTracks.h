#pragma once
// The files beside a video that carry text: subtitles as WebVTT and SubRip,
// chapters as FFmpeg's metadata file (for the muxer) and as a list of
// "m:ss Title" lines (the form video sites read from a description). All
// UTF-8; every character of the cues and titles is kept.
#include <cstdint>
#include <string>
#include <vector>

#include "speech/Cues.h"

namespace speech {

struct Chapter {
    int64_t startMs = 0;
    int64_t endMs = 0;
    std::string title;
};

std::string FormatWebVtt(const std::vector<Cue>& cues);
std::string FormatSubRip(const std::vector<Cue>& cues);
std::string FormatFfMetadataChapters(const std::vector<Chapter>& chapters);
// "0:00 Title" lines; from an hour on "1:02:03 Title".
std::string FormatChapterList(const std::vector<Chapter>& chapters);

// Writes text to path (replacing it). False when it cannot be written.
bool WriteTextFile(const std::string& path, const std::string& text);

} // namespace speech
