// Subtitle and chapter files (see TextTracks.h).
#include "speech/TextTracks.h"

#include <cstdio>
#include <fstream>

namespace speech {

namespace {

std::string Clock(int64_t ms, char fraction)
{
    if (ms < 0)
        ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60), fraction,
                  static_cast<long long>(ms % 1000));
    return text;
}

} // namespace

std::string FormatWebVtt(const std::vector<Cue>& cues)
{
    std::string out = "WEBVTT\n\n";
    for (const Cue& cue : cues) {
        out += Clock(cue.startMs, '.') + " --> " + Clock(cue.endMs, '.') + "\n";
        // The three characters that WebVTT reads as markup are written as its
        // escapes; "-->" cannot appear then either.
        for (char c : cue.text) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else
                out += c;
        }
        out += "\n\n";
    }
    return out;
}

std::string FormatSubRip(const std::vector<Cue>& cues)
{
    std::string out;
    int number = 1;
    for (const Cue& cue : cues) {
        out += std::to_string(number++) + "\n";
        out += Clock(cue.startMs, ',') + " --> " + Clock(cue.endMs, ',') + "\n";
        out += cue.text + "\n\n";
    }
    return out;
}

std::string FormatFfMetadataChapters(const std::vector<Chapter>& chapters)
{
    std::string out = ";FFMETADATA1\n";
    for (const Chapter& chapter : chapters) {
        out += "[CHAPTER]\nTIMEBASE=1/1000\n";
        out += "START=" + std::to_string(chapter.startMs) + "\n";
        out += "END=" + std::to_string(chapter.endMs) + "\n";
        out += "title=";
        for (char c : chapter.title) {
            if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n')
                out += '\\';
            out += c;
        }
        out += "\n";
    }
    return out;
}

std::string FormatChapterList(const std::vector<Chapter>& chapters)
{
    std::string out;
    for (const Chapter& chapter : chapters) {
        const long long s = chapter.startMs / 1000;
        char time[32];
        if (s >= 3600)
            std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
        else
            std::snprintf(time, sizeof time, "%lld:%02lld", s / 60, s % 60);
        out += std::string(time) + " " + chapter.title + "\n";
    }
    return out;
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

} // namespace speech
