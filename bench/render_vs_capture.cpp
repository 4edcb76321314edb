// The rendered slide show against the recorded one, per deck: wall time of
// "korvane convert --capture-method render" and of "korvane convert" (the show
// recorded as it plays), each over the video's length, side by side; for the
// render also the time its frames took alone (from the log), without the
// office's start and the stages after the capture.
//
//   bench_render_vs_capture [--size WxH] [deck ...]
//
// Without decks: the capture test decks of tests/fixtures. Every conversion
// runs with its own settings and log folder under a temporary folder.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/BrokenPipe.h"
#include "support/Shell.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::Quote;
using test_support::RunCommand;

namespace {

struct Result {
    double wall = -1;      // s; -1 when the conversion failed
    double video = 0;      // s
    double framesOnly = -1;  // s, render only
};

Result Convert(const std::string& program, const fs::path& home, const std::string& deck, const std::string& size,
               bool render)
{
    fs::remove_all(home);
    fs::create_directories(home / "out");
    const std::string width = size.substr(0, size.find('x')), height = size.substr(size.find('x') + 1);
    const std::string command = "XDG_CONFIG_HOME=" + Quote((home / "config").string()) +
                                " XDG_DATA_HOME=" + Quote((home / "data").string()) + " " + Quote(program) +
                                " convert " + (render ? "--capture-method render " : "") +
                                "-f mp4 --width " + width + " --height " + height + " -o " +
                                Quote((home / "out").string()) + " " + Quote(deck) + " >/dev/null 2>&1";
    Result result;
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return result;
    result.wall = wall;
    const fs::path video = home / "out" / (fs::path(deck).stem().string() + ".mp4");
    result.video = std::atof(RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                        Quote(video.string()) + " 2>/dev/null")
                                 .c_str());
    if (render) {
        // "\tN frames rendered (...) in M ms for ..." in the UTF-16 log.
        const std::string line = RunCommand("iconv -f UTF-16 -t UTF-8 " +
                                            Quote((home / "data" / "Korvane" / "Korvane_cli_log.txt").string()) +
                                            " 2>/dev/null | grep 'frames rendered'");
        const size_t at = line.find(") in ");
        if (at != std::string::npos)
            result.framesOnly = std::atof(line.c_str() + at + 5) / 1000.0;
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    const std::string program = std::string(KORVANE_BINARY_DIR) + "/src/cli/korvane";
    std::string size = "1920x1080";
    std::vector<std::string> decks;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--size" && i + 1 < argc)
            size = argv[++i];
        else
            decks.push_back(fs::absolute(argv[i]).string());
    }
    if (decks.empty())
        for (const char* name : {"capture.fodp", "capture-twelve.fodp", "capture-steps.fodp"})
            decks.push_back(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/" + name);
    const fs::path root = fs::temp_directory_path() / ("korvane-bench-render-" + std::to_string(::getpid()));
    std::printf("%-28s %8s | %9s %9s %9s | %9s %9s\n", "deck", "video s", "render s", "render/vd", "frames/vd",
                "record s", "record/vd");
    for (const std::string& deck : decks) {
        const Result rendered = Convert(program, root / "render", deck, size, true);
        const Result recorded = Convert(program, root / "record", deck, size, false);
        const double length = rendered.video > 0 ? rendered.video : recorded.video;
        auto ratio = [length](double s) { return s >= 0 && length > 0 ? s / length : -1.0; };
        std::printf("%-28s %8.2f | %9.2f %9.3f %9.3f | %9.2f %9.3f\n", fs::path(deck).filename().c_str(), length,
                    rendered.wall, ratio(rendered.wall), ratio(rendered.framesOnly), recorded.wall,
                    ratio(recorded.wall));
        if (rendered.wall < 0 || recorded.wall < 0)
            std::printf("  (a negative figure: that conversion failed)\n");
        std::fflush(stdout);
    }
    fs::remove_all(root);
    return 0;
}
