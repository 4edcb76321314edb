// korvane batch against the same decks converted one "korvane convert" at a
// time: decks per hour for --jobs 1 and --jobs 2, with still pictures and with
// the slide show captured. The decks are made here: two slides of a few
// seconds each, every deck's title its own (so their content hashes differ),
// 320 x 240 MP4. Each batch starts with an empty output folder (nothing is
// skipped).
//
//   bench_batch_vs_convert [path of the korvane program] [decks per case (default 6)]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "platform/BrokenPipe.h"
#include "support/Shell.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::Quote;

namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

double Run(const std::string& command)
{
    const auto start = Clock::now();
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    const std::string program = argc > 1 ? argv[1] : std::string(KORVANE_BINARY_DIR) + "/src/cli/korvane";
    const int decks = argc > 2 ? std::atoi(argv[2]) : 6;
    const fs::path root = fs::temp_directory_path() / ("korvane-bench-batch-" + std::to_string(::getpid()));
    fs::create_directories(root / "decks");
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);

    const std::string fixture = ReadText(std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/two-titled-slides.fodp");
    std::vector<fs::path> paths;
    for (int i = 0; i < decks; ++i) {
        std::string text = fixture;
        const std::string title = "First slide";
        text.replace(text.find(title), title.size(), "Deck " + std::to_string(i));
        // Two seconds a slide: a captured deck is four seconds of show.
        for (size_t at = text.find("PT00H00M01S"); at != std::string::npos; at = text.find("PT00H00M01S", at + 1))
            text.replace(at, 11, "PT00H00M02S");
        paths.push_back(root / "decks" / ("deck" + std::to_string(i) + ".fodp"));
        std::ofstream(paths.back()) << text;
    }

    std::printf("%d decks of two 2-second slides, 320 x 240 MP4, on %u cores\n", decks,
                std::thread::hardware_concurrency());
    std::printf("%-16s %-22s %10s %12s\n", "capture", "how", "seconds", "decks/hour");
    int run = 0;
    for (bool still : {true, false}) {
        const char* kind = still ? "still pictures" : "slide show";
        const std::string flags = std::string(still ? "--no-animations " : "") + "-f mp4 --width 320 --height 240";
        // One convert at a time, as a person or a shell loop would.
        {
            const fs::path out = root / ("out" + std::to_string(run++));
            const auto start = Clock::now();
            for (const fs::path& deck : paths)
                Run(Quote(program) + " convert " + flags + " -o " + Quote(out.string()) + " " + Quote(deck.string()));
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("%-16s %-22s %10.1f %12.0f\n", kind, "convert, one by one", seconds, decks * 3600 / seconds);
        }
        for (int jobs : {1, 2}) {
            const fs::path out = root / ("out" + std::to_string(run++));
            std::string manifest = "input,output,format,no-animations,width,height\n";
            for (const fs::path& deck : paths)
                manifest += deck.string() + "," + out.string() + ",mp4," + (still ? "1" : "0") + ",320,240\n";
            const fs::path list = root / ("manifest" + std::to_string(run) + ".csv");
            std::ofstream(list) << manifest;
            const double seconds =
                Run(Quote(program) + " batch --jobs " + std::to_string(jobs) + " " + Quote(list.string()));
            const std::string how = "batch --jobs " + std::to_string(jobs);
            std::printf("%-16s %-22s %10.1f %12.0f\n", kind, how.c_str(), seconds, decks * 3600 / seconds);
        }
        std::fflush(stdout);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
