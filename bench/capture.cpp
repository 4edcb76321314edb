// korvane convert by slide-show capture of a deck whose show lasts 60 s (12
// slides of 5 s without transitions, 640 x 480, 25 frames per second, MP4), against the show's own
// length: prints the wall time of the whole conversion divided by the show
// length (goal: wall <= 1.05 x show + 5 s), the frames written against
// duration x frame rate (goal: within 0.5 %) and the largest gap between two
// consecutive frame grabs.
//
//   bench_capture [path of the korvane program] ["more convert options", e.g. "--capture-method print"]
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/BrokenPipe.h"
#include "support/Ffprobe.h"
#include "support/Shell.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSlides = 12;
constexpr int kSlideSeconds = 5;
constexpr double kFps = 25;

using test_support::Quote;

// The log is UTF-16LE; its ASCII lines are all that is read here.
std::string ReadLogAscii(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    std::string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back(bytes[i + 1] == 0 ? bytes[i] : '?');
    return text;
}

long NumberAfter(const std::string& text, const std::string& marker, bool before = false)
{
    const size_t at = text.rfind(marker);
    if (at == std::string::npos)
        return -1;
    if (!before)
        return std::atol(text.c_str() + at + marker.size());
    size_t start = at;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '-'))
        --start;
    return std::atol(text.c_str() + start);
}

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
 xmlns:smil="urn:oasis:names:tc:opendocument:xmlns:smil-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="25.4cm" fo:page-height="19.05cm"/></style:page-layout>
)";
    for (int k = 0; k < kSlides; ++k) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", (k * 40) % 256, (k * 90 + 60) % 256, (k * 20 + 120) % 256);
        out << "  <style:style style:name=\"dp" << k << "\" style:family=\"drawing-page\"><style:drawing-page-properties"
            << " presentation:transition-type=\"automatic\" presentation:duration=\"PT00H00M0" << kSlideSeconds
            << "S\" draw:fill=\"solid\" draw:fill-color=\"" << colour << "\"/></style:style>\n";
    }
    out << R"( </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Plain" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
)";
    for (int k = 0; k < kSlides; ++k)
        out << "  <draw:page draw:name=\"S" << k << "\" draw:style-name=\"dp" << k
            << "\" draw:master-page-name=\"Plain\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\""
            << " svg:height=\"4cm\"><draw:text-box><text:p>Slide " << k + 1 << "</text:p></draw:text-box>"
            << "</draw:frame></draw:page>\n";
    out << " </office:presentation></office:body>\n</office:document>\n";
}

} // namespace

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    const std::string korvane = argc > 1 ? argv[1] : "build/src/cli/korvane";
    // e.g. "--capture-method print" to time the other grab method
    const std::string extra = argc > 2 ? std::string(argv[2]) + " " : "";
    char templ[] = "/tmp/korvane-bench-capture-XXXXXX";
    if (!mkdtemp(templ))
        return 1;
    const fs::path root = templ;
    const fs::path deck = root / "show.fodp";
    WriteDeck(deck);
    const std::string env = "XDG_CONFIG_HOME=" + Quote((root / "config").string()) +
                            " XDG_DATA_HOME=" + Quote((root / "data").string()) + " ";
    const std::string command = env + Quote(korvane) + " convert " + extra + "-f mp4 --width 640 --height 480 --fps 25 -o " +
                                Quote(root.string()) + " " + Quote(deck.string()) + " >/dev/null";
    const auto start = Clock::now();
    const int status = std::system(command.c_str());
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the conversion failed; log: %s\n", (root / "data/Korvane/Korvane_cli_log.txt").c_str());
        return 1;
    }
    const std::string log = ReadLogAscii(root / "data/Korvane/Korvane_cli_log.txt");
    const long captureMs = NumberAfter(log, " frames captured in ");
    const long gap = NumberAfter(log, "Largest gap between frames: ");
    const long written = std::atol(
        test_support::ProbeStream((root / "show.mp4").string(), "v", "nb_read_frames", true)["nb_read_frames"].c_str());
    const double show = kSlides * kSlideSeconds;
    const double expected = captureMs * kFps / 1000.0;
    std::printf("show length (deck)        %.1f s\n", show);
    std::printf("show length (captured)    %.3f s\n", captureMs / 1000.0);
    std::printf("wall time                 %.1f s\n", wall);
    std::printf("wall / show               %.3f   (goal <= %.3f, i.e. 1.05 x show + 5 s)\n", wall / show,
                (1.05 * show + 5) / show);
    std::printf("frames written            %ld\n", written);
    std::printf("captured ms x fps         %.1f\n", expected);
    std::printf("frames vs duration x fps  %+.2f %%   (goal within 0.5 %%)\n", (written - expected) * 100.0 / expected);
    std::printf("largest frame gap         %ld ms   (period %.0f ms)\n", gap, 1000 / kFps);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
