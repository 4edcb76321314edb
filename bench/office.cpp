// What the office costs a conversion: starting the private instance, opening
// each corpus deck, and exporting its slides at 800 x 600 (per slide). The
// alternative it is measured against is an office started afresh for every
// deck (what a conversion would pay without the shared instance).
//
//   bench_office [corpus folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "VelmoraLib/include/PPTInfo.h"
#include "VelmoraLib/include/Presentation.h"
#include "platform/BrokenPipe.h"
#include "office/Office.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    std::string corpus = argc > 1 ? argv[1] : "../shared/corpus";
    fs::path scratch = fs::temp_directory_path() / ("korvane-bench-office-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    setenv("TMPDIR", scratch.c_str(), 1);
    SetPowerPointMessageBox([](const std::string& text) { fprintf(stderr, "%s\n", text.c_str()); });

    std::vector<fs::path> decks;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        std::string ext = entry.path().extension().string();
        if (ext == ".pptx" || ext == ".ppt" || ext == ".odp" || ext == ".fodp")
            decks.push_back(entry.path());
    }
    std::sort(decks.begin(), decks.end());

    auto started = Clock::now();
    std::string error;
    auto application = office::CreateOfficeApplication(error);
    if (!application) {
        fprintf(stderr, "the office cannot be started: %s\n", error.c_str());
        return 1;
    }
    // Started = answering calls.
    std::string version = application->Version();
    double startSeconds = Seconds(started);
    printf("office %s\n", version.c_str());
    printf("office instance start: %.3f s\n\n", startSeconds);
    printf("%-70s %8s %8s %10s %10s\n", "deck", "slides", "open s", "export s", "per slide");

    double totalWarm = 0;
    int measured = 0;
    for (const auto& deck : decks) {
        CPPTInfo info;
        info.Path = deck.string();
        CPresentation session;
        auto opening = Clock::now();
        bool loaded = false;
        try {
            loaded = session.LoadPresentation(info);
        } catch (const std::exception& e) {
            fprintf(stderr, "%s: %s\n", deck.filename().c_str(), e.what());
        }
        double openSeconds = Seconds(opening);
        if (!loaded) {
            printf("%-70s %8s %8.3f %10s %10s\n", deck.filename().c_str(), "fails", openSeconds, "-", "-");
            continue;
        }
        std::vector<platform::Bitmap> pictures;
        auto exporting = Clock::now();
        int count = session.ExportSlides(pictures, 800, 600);
        double exportSeconds = Seconds(exporting);
        printf("%-70s %8d %8.3f %10.3f %10.3f\n", deck.filename().c_str(), count, openSeconds, exportSeconds,
               count > 0 ? exportSeconds / count : 0.0);
        session.ClosePresentation();
        totalWarm += openSeconds + exportSeconds;
        ++measured;
    }
    if (measured > 0) {
        double cold = totalWarm + startSeconds * measured;
        printf("\n%d decks opened and exported: %.3f s with the shared instance; %.3f s with an office started "
               "for every deck (%.1fx)\n",
               measured, totalWarm, cold, totalWarm > 0 ? cold / totalWarm : 0.0);
    }
    office::ShutdownOffice();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
