#pragma once
// ffprobe's view of a written media file, for tests that check files from
// outside the program.
#include <map>
#include <string>

#include "support/Shell.h"

namespace test_support {

// One "key=value" per entry of ffprobe for the first stream of a type ("v",
// "a"); entries as ffprobe names them ("width,height,nb_read_frames"). With
// countFrames the frames are decoded and counted (nb_read_frames).
inline std::map<std::string, std::string> ProbeStream(const std::string& path, const char* type,
                                                      const std::string& entries, bool countFrames = false)
{
    return KeyValues(RunCommand(std::string("ffprobe -v error -select_streams ") + type + ":0" +
                                (countFrames ? " -count_frames" : "") + " -show_entries stream=" + entries +
                                " -of default=noprint_wrappers=1 " + Quote(path) + " 2>/dev/null"));
}

// ffprobe's flat output as key -> value ("format.format_name", "streams.stream.0.codec_name", ...),
// with the frames of every stream counted.
inline std::map<std::string, std::string> Probe(const std::string& path)
{
    const std::string command =
        "ffprobe -v error -count_frames -show_entries "
        "format=format_name,duration,bit_rate:stream=codec_type,codec_name,codec_tag_string,width,height,"
        "r_frame_rate,avg_frame_rate,sample_rate,channels,duration,nb_read_frames,bit_rate,"
        "sample_aspect_ratio,display_aspect_ratio,time_base -of flat " +
        Quote(path) + " 2>/dev/null";
    std::map<std::string, std::string> values = KeyValues(RunCommand(command));
    for (auto& [key, value] : values)
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
    return values;
}

// The index of the first stream of a type ("video", "audio") in a probe, or -1.
inline int StreamIndex(const std::map<std::string, std::string>& probe, const std::string& type)
{
    for (int i = 0; i < 8; ++i) {
        auto it = probe.find("streams.stream." + std::to_string(i) + ".codec_type");
        if (it != probe.end() && it->second == type)
            return i;
    }
    return -1;
}

// The number of streams of a type ("video", "audio") in a probe.
inline int StreamCount(const std::map<std::string, std::string>& probe, const std::string& type)
{
    int count = 0;
    for (int i = 0; i < 8; ++i) {
        auto it = probe.find("streams.stream." + std::to_string(i) + ".codec_type");
        if (it != probe.end() && it->second == type)
            ++count;
    }
    return count;
}

inline std::string StreamValue(const std::map<std::string, std::string>& probe, int index, const std::string& key)
{
    auto it = probe.find("streams.stream." + std::to_string(index) + "." + key);
    return it == probe.end() ? std::string() : it->second;
}

} // namespace test_support
