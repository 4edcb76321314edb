// korvane convert --no-animations against the script a Linux user would write
// for the same job: LibreOffice -> PDF, pdftoppm -> one picture per slide, and
// one ffmpeg run with the same codecs, size, frame rate and slide durations.
// Both convert the project's 24-slide deck and real corpus decks (800 x 600,
// 25 frames per second) into AVI and MP4; the times, per-deck and total ratios
// are printed (goal: total ratio <= 0.3). The script reuses a warm office
// profile, as a user's script reuses the user's profile, and korvane's own
// instance is warmed by one untimed run.
//
// Then the writer alone: the encode time of a frame whose picture is new
// (PutBitmap + EncodePicture) against one that repeats the picture before
// (EncodePicture), as a slide's frames do (goal: a repeated frame at most a
// fifth of a new one).
//
//   bench_convert_vs_script [path of the korvane program] [corpus folder]
//   bench_convert_vs_script --frames      (the writer's frame costs only)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/EncoderParams.h"
#include "formats/VideoFormat.h"
#include "media/FFWriter.h"
#include "platform/Bitmap.h"
#include "platform/BrokenPipe.h"
#include "support/Shell.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSlides = 24;

using test_support::Quote;

double Run(const std::string& command)
{
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return seconds;
}

// Slide k stays 1 + (k % 3) seconds.
double SlideSeconds(int k) { return 1 + k % 3; }

void WriteDeck(const fs::path& path)
{
    std::ofstream out(path);
    out << R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="25.4cm" fo:page-height="19.05cm"/></style:page-layout>
  <style:style style:name="P1" style:family="paragraph"><style:text-properties fo:font-size="40pt"/></style:style>
)";
    for (int k = 0; k < kSlides; ++k)
        out << "  <style:style style:name=\"dp" << k << "\" style:family=\"drawing-page\"><style:drawing-page-properties "
            << "presentation:transition-type=\"automatic\" presentation:duration=\"PT00H00M0" << SlideSeconds(k)
            << "S\" draw:fill=\"solid\" draw:fill-color=\"#" << std::hex << (0x203040 + k * 0x060503) << std::dec
            << "\"/></style:style>\n";
    out << R"( </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Plain" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
)";
    for (int k = 0; k < kSlides; ++k)
        out << "  <draw:page draw:name=\"S" << k << "\" draw:style-name=\"dp" << k
            << "\" draw:master-page-name=\"Plain\"><draw:frame svg:x=\"2cm\" svg:y=\"7cm\" svg:width=\"21cm\" "
               "svg:height=\"4cm\"><draw:text-box><text:p text:style-name=\"P1\">Slide "
            << k + 1 << "</text:p></draw:text-box></draw:frame></draw:page>\n";
    out << " </office:presentation></office:body>\n</office:document>\n";
}

// The office profile the script uses: warmed once by a throw-away conversion.
std::string ScriptProfile(const fs::path& root)
{
    return "file://" + (root / "script-profile").string();
}

void WarmScriptProfile(const fs::path& root, const fs::path& deck)
{
    fs::create_directories(root / "warm");
    Run("cd " + Quote((root / "warm").string()) + " && soffice -env:UserInstallation=" + Quote(ScriptProfile(root)) +
        " --headless --convert-to pdf --outdir . " + Quote(deck.string()) + " >/dev/null 2>&1");
}

// The script: PDF, pictures, one ffmpeg run through the concat demuxer. Page k
// (0-based) stays seconds(k).
template <typename Seconds>
double RunScript(const fs::path& root, const fs::path& deck, const fs::path& work, const std::string& output,
                 const std::string& vcodec, const std::string& acodec, Seconds seconds)
{
    fs::create_directories(work / "pages");
    const std::string base = deck.stem().string();
    const auto start = Clock::now();
    Run("cd " + Quote(work.string()) + " && soffice -env:UserInstallation=" + Quote(ScriptProfile(root)) +
        " --headless --convert-to pdf --outdir . " + Quote(deck.string()) + " >/dev/null 2>&1 && pdftoppm -png "
        "-scale-to-x 800 -scale-to-y 600 " + Quote(base + ".pdf") + " pages/p");
    // The list needs the page count, which the pictures give.
    std::vector<std::string> pages;
    for (const auto& entry : fs::directory_iterator(work / "pages"))
        pages.push_back("pages/" + entry.path().filename().string());
    std::sort(pages.begin(), pages.end());
    std::ofstream list(work / "list.txt");
    for (size_t k = 0; k < pages.size(); ++k)
        list << "file '" << pages[k] << "'\nduration " << seconds(static_cast<int>(k)) << "\n";
    if (!pages.empty())
        list << "file '" << pages.back() << "'\n";
    list.close();
    Run("cd " + Quote(work.string()) + " && ffmpeg -v error -y -f concat -i list.txt -f lavfi -i "
        "anullsrc=r=44100:cl=stereo -shortest -vf fps=25,format=yuv420p -s 800x600 -c:v " + vcodec +
        " -b:v 2500k -c:a " + acodec + " -b:a 128k " + Quote(output));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A slide-like picture: a light page with a coloured title bar and lines of
// "text" that differ from picture to picture.
platform::Bitmap SlidePicture(int width, int height, int seed)
{
    platform::Bitmap bitmap(width, height);
    uint32_t noise = 2463534242u + static_cast<uint32_t>(seed) * 7919u;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap.Row(y);
        const bool title = y < height / 6;
        const bool textLine = !title && (y / 12) % 3 != 0 && y > height / 4 && y < height * 7 / 8;
        for (int x = 0; x < width; ++x) {
            uint8_t b = 245, g = 242, r = 238;
            if (title) {
                b = static_cast<uint8_t>(120 + seed * 13);
                g = 60;
                r = static_cast<uint8_t>(30 + seed * 7);
            } else if (textLine && x > width / 10 && x < width * 9 / 10) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                if ((noise & 3) == 0)
                    b = g = r = 30;
            }
            row[3 * x] = b;
            row[3 * x + 1] = g;
            row[3 * x + 2] = r;
        }
    }
    return bitmap;
}

// Milliseconds per frame of new pictures and of a repeated one, through the
// writer with a format's parameters.
void MeasureFrames(const fs::path& root, const CBaseVideoFormat& format, const char* label)
{
    const AVFileParams params = GetEncoderParams(format);
    std::vector<platform::Bitmap> pictures;
    for (int i = 0; i < 8; ++i)
        pictures.push_back(SlidePicture(params.width, params.height, i));
    CFFWriter writer;
    if (!writer.Create(params, params.width, params.height, (root / (std::string("frames.") + params.format)).string(),
                       true, true)) {
        std::fprintf(stderr, "%s: the writer could not be created\n", label);
        return;
    }
    constexpr int kNew = 60;
    constexpr int kRepeats = 150;  // a 6-second slide at 25 frames per second
    double newSeconds = 0, repeatSeconds = 0;
    int repeated = 0;
    for (int slide = 0; slide < 8; ++slide) {
        // New pictures: a different one every frame.
        for (int i = 0; i < kNew / 8; ++i) {
            const auto t0 = Clock::now();
            writer.PutBitmap(pictures[static_cast<size_t>((slide + i + 1) % 8)]);
            writer.EncodePicture();
            newSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        }
        // A slide: one new picture, then its repeats.
        writer.PutBitmap(pictures[static_cast<size_t>(slide)]);
        writer.EncodePicture();
        const auto t0 = Clock::now();
        for (int i = 1; i < kRepeats; ++i)
            writer.EncodePicture();
        repeatSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        repeated += kRepeats - 1;
    }
    writer.Close();
    const double perNew = newSeconds * 1000 / (kNew / 8 * 8);
    const double perRepeat = repeatSeconds * 1000 / repeated;
    std::printf("%-8s %9dx%-5d %10.3f %12.3f %8.3f\n", label, params.width, params.height, perNew, perRepeat,
                perRepeat / perNew);
}

} // namespace

namespace {

void PrintFrameCosts(const fs::path& root)
{
    std::printf("\nwriter: encode time per frame [ms], new picture against a repeated one\n");
    std::printf("%-8s %15s %10s %12s %8s\n", "format", "size", "new", "repeated", "ratio");
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    MeasureFrames(root, *catalogue.FindFormat(FORMAT_AVI), "avi");
    MeasureFrames(root, *catalogue.FindFormat(FORMAT_MP4), "mp4");
    MeasureFrames(root, *catalogue.FindFormat(FORMAT_MP4_HD720), "hd720");
    MeasureFrames(root, *catalogue.FindFormat(FORMAT_MP4_HD1080), "hd1080");
    MeasureFrames(root, *catalogue.FindFormat(FORMAT_MP4_UHD), "uhd");
    MeasureFrames(root, *catalogue.FindFormat(FORMAT_WEBM), "webm");
}

} // namespace

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    // --frames: the writer's frame costs only.
    if (argc > 1 && std::string(argv[1]) == "--frames") {
        char templ[] = "/tmp/korvane-bench-XXXXXX";
        if (!mkdtemp(templ))
            return 1;
        PrintFrameCosts(templ);
        std::error_code ec;
        fs::remove_all(templ, ec);
        return 0;
    }
    // By default the program built beside this benchmark.
    const std::string korvane =
        argc > 1 ? argv[1] : (fs::read_symlink("/proc/self/exe").parent_path() / "../src/cli/korvane").string();
    const fs::path corpus = argc > 2 ? fs::path(argv[2]) : fs::path("/work/shared/corpus");
    char templ[] = "/tmp/korvane-bench-XXXXXX";
    if (!mkdtemp(templ))
        return 1;
    const fs::path root = templ;
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    const fs::path generated = root / "deck24.fodp";
    WriteDeck(generated);

    // Corpus decks have no slide timings of their own that both sides read the
    // same way: every slide stays 6 seconds (korvane: --transition 6
    // --override-timings).
    struct Deck {
        fs::path path;
        bool ownTimings;
    };
    std::vector<Deck> decks = {{generated, true}};
    for (const char* name : {"SampleShow.pptx", "test_slides.pptx", "SampleShow.ppt", "EmbeddedAudio.pptx"})
        if (fs::exists(corpus / name))
            decks.push_back({corpus / name, false});

    struct Job {
        const char* format;
        const char* vcodec;
        const char* acodec;
    };
    const Job jobs[] = {{"avi", "msmpeg4v2", "libmp3lame"}, {"mp4", "mpeg4", "aac"}};

    // Warm both offices: the script's profile, and korvane's own instance.
    WarmScriptProfile(root, generated);
    fs::create_directories(root / "warm-korvane");
    Run(Quote(korvane) + " convert --no-animations --overwrite -f avi -o " + Quote((root / "warm-korvane").string()) +
        " " + Quote(decks.back().path.string()) + " >/dev/null 2>&1");

    std::printf("800 x 600, 25 fps; korvane convert --no-animations against LibreOffice -> PDF -> pdftoppm -> ffmpeg\n");
    std::printf("%-20s %-6s %12s %12s %8s\n", "deck", "format", "korvane [s]", "script [s]", "ratio");
    double totalK = 0, totalS = 0;
    int index = 0;
    for (const Deck& deck : decks) {
        for (const Job& job : jobs) {
            const fs::path out = root / "out" / std::to_string(index) / job.format;
            fs::create_directories(out);
            const std::string timing = deck.ownTimings ? "" : " --transition 6 --override-timings";
            const double k = Run(Quote(korvane) + " convert --no-animations --overwrite -f " + job.format +
                                 " --width 800 --height 600 --fps 25" + timing + " -o " + Quote(out.string()) + " " +
                                 Quote(deck.path.string()) + " >/dev/null 2>&1");
            const fs::path work = root / "script" / std::to_string(index) / job.format;
            const std::string output = (out / (std::string("script.") + job.format)).string();
            const double s = deck.ownTimings
                                 ? RunScript(root, deck.path, work, output, job.vcodec, job.acodec, SlideSeconds)
                                 : RunScript(root, deck.path, work, output, job.vcodec, job.acodec,
                                             [](int) { return 6.0; });
            totalK += k;
            totalS += s;
            std::printf("%-20s %-6s %12.2f %12.2f %8.2f\n", deck.path.filename().c_str(), job.format, k, s, k / s);
            std::fflush(stdout);
        }
        ++index;
    }
    std::printf("%-20s %-6s %12.2f %12.2f %8.2f\n", "total", "", totalK, totalS, totalK / totalS);

    PrintFrameCosts(root);

    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
