#pragma once
// Shared by the batch integration tests: small decks made from a fixture, the
// program run with its output kept, the videos' records, and the process
// tree of a running program.
#include <dirent.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Ffprobe.h"
#include "support/Shell.h"

namespace batch_it {

namespace fs = std::filesystem;

inline const std::string kProgram = std::string(KORVANE_BINARY_DIR) + "/src/cli/korvane";

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A deck of two titled slides of `seconds` each, the first slide's title
// made its own so that every deck's content differs.
inline fs::path MakeDeck(const fs::path& path, const std::string& title, int seconds = 1)
{
    std::string text = ReadText(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/two-titled-slides.fodp");
    const std::string from = "First slide";
    text.replace(text.find(from), from.size(), title);
    const std::string duration = "PT00H00M01S";
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "PT00H00M%02dS", seconds);
    for (size_t at = text.find(duration); at != std::string::npos; at = text.find(duration, at + 1))
        text.replace(at, duration.size(), wanted);
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path;
}

struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs "korvane ARGS" and waits; output kept in files beside `base`.
inline RunResult Korvane(const std::vector<std::string>& args, const fs::path& base)
{
    std::string command = test_support::Quote(kProgram);
    for (const std::string& a : args)
        command += " " + test_support::Quote(a);
    command += " >" + test_support::Quote(base.string() + ".out") + " 2>" + test_support::Quote(base.string() + ".err");
    RunResult r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
    r.out = ReadText(base.string() + ".out");
    r.err = ReadText(base.string() + ".err");
    return r;
}

inline size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The video is one ffprobe reads with a picture stream of about `seconds`.
inline void ExpectValidVideo(const fs::path& video, double seconds)
{
    const auto probe = test_support::Probe(video.string());
    const int v = test_support::StreamIndex(probe, "video");
    ASSERT_GE(v, 0) << video;
    const double duration = std::atof(probe.count("format.duration") ? probe.at("format.duration").c_str() : "0");
    EXPECT_NEAR(duration, seconds, 0.6) << video;
}

// Every process below pid (children, grandchildren, ...), from /proc.
inline std::set<int> Descendants(int pid)
{
    std::multimap<int, int> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* e = readdir(proc)) {
            const int child = std::atoi(e->d_name);
            if (child <= 0)
                continue;
            const std::string stat = ReadText("/proc/" + std::string(e->d_name) + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(stat.substr(close + 2));
            char state;
            int parent;
            rest >> state >> parent;
            children.emplace(parent, child);
        }
        closedir(proc);
    }
    std::set<int> found;
    std::vector<int> todo = {pid};
    while (!todo.empty()) {
        const int p = todo.back();
        todo.pop_back();
        auto [begin, end] = children.equal_range(p);
        for (auto it = begin; it != end; ++it)
            if (found.insert(it->second).second)
                todo.push_back(it->second);
    }
    return found;
}

// True while the process exists and is not a zombie.
inline bool Alive(int pid)
{
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

} // namespace batch_it
