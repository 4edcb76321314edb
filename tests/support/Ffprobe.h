#pragma once
// ffprobe's view of a written media file, for tests that check files from
// outside the program.
#include <cstdio>
#include <map>
#include <string>

namespace test_support {

// Runs a shell command and returns what it wrote to its standard output.
inline std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

// ffprobe's flat output as key -> value ("format.format_name", "streams.stream.0.codec_name", ...),
// with the frames of every stream counted.
inline std::map<std::string, std::string> Probe(const std::string& path)
{
    const std::string command =
        "ffprobe -v error -count_frames -show_entries "
        "format=format_name,duration,bit_rate:stream=codec_type,codec_name,codec_tag_string,width,height,"
        "r_frame_rate,avg_frame_rate,sample_rate,channels,duration,nb_read_frames,bit_rate,"
        "sample_aspect_ratio,display_aspect_ratio,time_base -of flat '" +
        path + "' 2>/dev/null";
    std::map<std::string, std::string> values;
    const std::string output = RunCommand(command);
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            values[line.substr(0, eq)] = value;
        }
        start = end + 1;
    }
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
