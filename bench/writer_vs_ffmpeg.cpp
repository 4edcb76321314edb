// Encoding speed of the media writer against the ffmpeg program.
//
// For every catalogue format, the same 1,000 pictures of 800 x 600 (B,G,R) are
// encoded with the format's picture settings once through CFFWriter (PutBitmap +
// EncodePicture) and once through `ffmpeg` reading raw BGR24 frames from a pipe
// with the same encoder, size, bit rate and encoder settings. Prints frames per
// second of both and writer / ffmpeg (goal: >= 1.0 on every format), by the
// clock and by processor time (user + system of the writer's process or of the
// ffmpeg child); the processor-time figures do not depend on what else the
// machine is doing.
//
// Usage: bench_writer_vs_ffmpeg [frames] [format id ...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "formats/EncoderParams.h"
#include "formats/VideoFormat.h"
#include "media/AVFileParams.h"
#include "media/CodecNames.h"
#include "media/FFWriter.h"
#include "media/FrameRate.h"
#include "platform/Bitmap.h"
#include "platform/BrokenPipe.h"
#include "platform/StrFormat.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Distinct pictures, shown in turn: a slide show changes its picture now and
// then and moves parts of it, and this keeps the set in memory.
constexpr int kDistinctPictures = 50;
constexpr int kRuns = 3;

std::vector<platform::Bitmap> MakePictures()
{
    std::vector<platform::Bitmap> pictures;
    for (int p = 0; p < kDistinctPictures; ++p) {
        platform::Bitmap bitmap(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = bitmap.Row(y);
            for (int x = 0; x < kWidth; ++x) {
                row[3 * x + 0] = static_cast<uint8_t>(x / 4 + p * 5);
                row[3 * x + 1] = static_cast<uint8_t>(y / 3 + p * 3);
                row[3 * x + 2] = static_cast<uint8_t>(((x + p * 8) / 40 ^ y / 40) * 20);
            }
        }
        pictures.push_back(std::move(bitmap));
    }
    return pictures;
}

// The encoder options the writer sets, spelled for the ffmpeg program.
std::string EncoderOptions(const AVFileParams& params)
{
    std::string options;
    switch (params.videoCodec) {
    case 1:
        options = " -c:v mpeg1video -g 12 -mbd 1";
        break;
    case 2:
        options = StrFormat(" -c:v mpeg2video -g %d -qdiff 3 -bf 0",
                            params.height == 480 ? 18 : params.height == 576 ? 15 : 12);
        break;
    case 5:
        options = " -c:v h263 -g 12";
        break;
    case 13:
        options = " -c:v mpeg4 -g 12";
        break;
    case 16:
        options = " -c:v msmpeg4v2 -g 12 -vtag MP42";
        break;
    case 17:
        options = " -c:v msmpeg4 -g 12 -vtag MP43";
        break;
    case 18:
        options = " -c:v wmv1 -g 12";
        break;
    case 19:
        options = " -c:v wmv2 -g 12";
        break;
    case 22:
        options = " -c:v flv -g 12";
        break;
    case 28:
        options = " -c:v libx264 -deblock 0:0 -cmp +chroma -i_qfactor 0.71 -partitions i4x4,i8x8,p8x8,b8x8"
                  " -weightb 1 -mixed-refs 1 -8x8dct 1 -fast-pskip 1 -qcomp 0.6 -coder 1 -motion-est umh"
                  " -subq 8 -me_range 16 -g 250 -keyint_min 25 -sc_threshold 40 -b_strategy 2 -qmin 10"
                  " -qmax 51 -qdiff 4 -bf 3 -refs 4 -direct-pred auto -trellis 1";
        break;
    default:
        options = StrFormat(" -c:v %s", GetEncoderName(params.videoCodec));
        break;
    }
    return options;
}

std::string Container(const AVFileParams& params)
{
    switch (params.videoCodec) {
    case 2: return "vob";
    case 18:
    case 19: return "asf";
    case 28: return "h264";
    default: return params.audioCodec == 86018 ? "3gp" : "";
    }
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double ProcessorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double wall = -1.0;
    double cpu = -1.0;
    bool ok() const { return wall > 0 && cpu > 0; }
};

void KeepBest(Timing& best, const Timing& run)
{
    if (!run.ok()) {
        best = run;
        return;
    }
    if (!best.ok() || run.wall < best.wall)
        best.wall = run.wall;
    if (!best.ok() || run.cpu < best.cpu)
        best.cpu = run.cpu;
}

Timing RunWriter(const AVFileParams& params, const std::vector<platform::Bitmap>& pictures, int frames,
                 const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessorSeconds(RUSAGE_SELF);
    CFFWriter writer;
    if (!writer.Create(params, kWidth, kHeight, path, true, false))
        return {};
    for (int i = 0; i < frames; ++i) {
        writer.PutBitmap(pictures[static_cast<size_t>(i % kDistinctPictures)]);
        if (!writer.EncodePicture())
            return {};
    }
    writer.Close();
    return {Seconds(start), ProcessorSeconds(RUSAGE_SELF) - cpuStart};
}

Timing RunProgram(const AVFileParams& params, const std::vector<platform::Bitmap>& pictures, int frames,
                  const std::string& path)
{
    const AVRational rate = FrameRateToRational(params.frameRate);
    const std::string container = Container(params);
    const std::string command = StrFormat(
        "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt bgr24 -s %dx%d -r %d/%d -i - -an%s -b:v %d -s %dx%d%s '%s'",
        kWidth, kHeight, rate.num, rate.den, EncoderOptions(params), params.videoBitRate, params.width,
        params.height, container.empty() ? std::string() : " -f " + container, path);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessorSeconds(RUSAGE_CHILDREN);
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe)
        return {};
    const size_t rowBytes = static_cast<size_t>(kWidth) * 3;
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        const platform::Bitmap& bitmap = pictures[static_cast<size_t>(i % kDistinctPictures)];
        for (int y = 0; y < kHeight && ok; ++y)
            ok = std::fwrite(bitmap.Row(y), 1, rowBytes, pipe) == rowBytes;
    }
    const int status = pclose(pipe);
    if (!ok || status != 0)
        return {};
    return {Seconds(start), ProcessorSeconds(RUSAGE_CHILDREN) - cpuStart};
}

} // namespace

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::vector<int> only;
    for (int i = 2; i < argc; ++i)
        only.push_back(std::atoi(argv[i]));

    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    const auto pictures = MakePictures();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "korvane-bench-writer";
    std::filesystem::create_directories(folder);

    std::printf("%d pictures of %dx%d per format; frames per second (higher is better)\n", frames, kWidth, kHeight);
    std::printf("%-36s %10s %10s %8s %12s %12s %8s\n", "format", "CFFWriter", "ffmpeg", "ratio", "CFFWriter/cpu",
                "ffmpeg/cpu", "ratio");
    bool allFaster = true;
    for (const auto& format : catalogue.Formats) {
        if (!only.empty() && std::find(only.begin(), only.end(), format->FormatID) == only.end())
            continue;
        AVFileParams params = GetEncoderParams(*format);
        params.audioCodec = 0;  // pictures only, on both sides
        const std::string writerPath = (folder / ("writer." + format->Extension)).string();
        const std::string programPath = (folder / ("ffmpeg." + format->Extension)).string();
        // Best of a few alternating runs, so that other load on the machine
        // does not decide the comparison.
        Timing writer, program;
        for (int run = 0; run < kRuns; ++run) {
            KeepBest(writer, RunWriter(params, pictures, frames, writerPath));
            KeepBest(program, RunProgram(params, pictures, frames, programPath));
            if (!writer.ok() || !program.ok())
                break;
        }
        if (!writer.ok() || !program.ok()) {
            std::printf("%-36s %s\n", format->DisplayName.c_str(),
                        !writer.ok() ? "CFFWriter failed" : "ffmpeg failed");
            allFaster = false;
            continue;
        }
        const double ratio = program.wall / writer.wall;
        const double cpuRatio = program.cpu / writer.cpu;
        allFaster = allFaster && ratio >= 1.0 && cpuRatio >= 1.0;
        std::printf("%-36s %10.1f %10.1f %8.2f %12.1f %12.1f %8.2f\n", format->DisplayName.c_str(),
                    frames / writer.wall, frames / program.wall, ratio, frames / writer.cpu, frames / program.cpu,
                    cpuRatio);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    std::printf("writer at least as fast as ffmpeg on every format: %s\n", allFaster ? "yes" : "no");
    return 0;
}
