// korvane convert --no-animations against the script a Linux user would write
// for the same job: LibreOffice -> PDF, pdftoppm -> one picture per slide, and
// one ffmpeg run with the same codecs, size, frame rate and slide durations.
// Both convert the same 24-slide deck (800 x 600, 25 frames per second) into
// AVI and MP4; the times and their ratio are printed (goal: ratio <= 1.0).
//
//   bench_convert_vs_script [path of the korvane program]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSlides = 24;

std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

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

// The script: PDF, pictures, one ffmpeg run through the concat demuxer.
double RunScript(const fs::path& deck, const fs::path& work, const std::string& output, const std::string& vcodec,
                 const std::string& acodec)
{
    fs::create_directories(work / "pages");
    const std::string profile = "file://" + (work / "profile").string();
    std::string script = "set -e; cd " + Quote(work.string()) + "; soffice -env:UserInstallation=" + Quote(profile) +
                         " --headless --convert-to pdf --outdir . " + Quote(deck.string()) +
                         " >/dev/null 2>&1; pdftoppm -png -scale-to-x 800 -scale-to-y 600 deck.pdf pages/p;";
    std::ofstream list(work / "list.txt");
    for (int k = 0; k < kSlides; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "pages/p-%02d.png", k + 1);
        list << "file '" << name << "'\nduration " << SlideSeconds(k) << "\n";
    }
    char last[64];
    std::snprintf(last, sizeof last, "pages/p-%02d.png", kSlides);
    list << "file '" << last << "'\n";
    list.close();
    script += " ffmpeg -v error -y -f concat -i list.txt -f lavfi -i anullsrc=r=44100:cl=stereo -shortest"
              " -vf fps=25,format=yuv420p -s 800x600 -c:v " + vcodec + " -b:v 2500k -c:a " + acodec +
              " -b:a 128k " + Quote(output);
    return Run("bash -c " + Quote(script));
}

} // namespace

int main(int argc, char** argv)
{
    // By default the program built beside this benchmark.
    const std::string korvane =
        argc > 1 ? argv[1] : (fs::read_symlink("/proc/self/exe").parent_path() / "../src/cli/korvane").string();
    char templ[] = "/tmp/korvane-bench-XXXXXX";
    if (!mkdtemp(templ))
        return 1;
    const fs::path root = templ;
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    const fs::path deck = root / "deck.fodp";
    WriteDeck(deck);

    struct Job {
        const char* format;
        const char* vcodec;
        const char* acodec;
    };
    const Job jobs[] = {{"avi", "msmpeg4v2", "libmp3lame"}, {"mp4", "mpeg4", "aac"}};
    std::printf("%d slides, 800 x 600, 25 fps\n", kSlides);
    std::printf("%-6s %12s %12s %8s\n", "format", "korvane [s]", "script [s]", "ratio");
    for (const Job& job : jobs) {
        const fs::path out = root / job.format;
        fs::create_directories(out);
        const double k = Run(Quote(korvane) + " convert --no-animations --overwrite -f " + job.format +
                             " --width 800 --height 600 --fps 25 -o " + Quote(out.string()) + " " +
                             Quote(deck.string()) + " >/dev/null 2>&1");
        const double s = RunScript(deck, root / (std::string("script-") + job.format),
                                   (out / (std::string("script.") + job.format)).string(), job.vcodec, job.acodec);
        std::printf("%-6s %12.2f %12.2f %8.2f\n", job.format, k, s, k / s);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
