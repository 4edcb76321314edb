// Settings store: what a ReadDword costs when the hive file is unchanged (the
// cached snapshot is used) against reading and parsing the file every time,
// and what one stored change costs (lock, re-read, write, flush, rename).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/BrokenPipe.h"
#include "platform/VORegistry.h"
#include "platform/RegistryHive.h"
#include "platform/StrFormat.h"

namespace {

template <typename F>
double MicrosPerCall(int count, F&& f)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        f(i);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / count;
}

} // namespace

int main()
{
    platform::ReportBrokenPipesAsErrors();
    char pattern[] = "/tmp/korvane-bench-registry-XXXXXX";
    const char* folder = mkdtemp(pattern);
    if (!folder)
        return 1;
    platform::SetRegistryFolder(folder);

    // A hive the size of a full first start: the format catalogue and the rest.
    {
        CVORegistry video = CVORegistry::App("Video Settings");
        for (int format = 0; format < 19; ++format) {
            CVORegistry key(video, StrFormat("Format %d", format));
            for (int v = 0; v < 16; ++v)
                key.ReadDword(StrFormat("Value%d", v), static_cast<uint32_t>(v));
            key.ReadString("FrameRate", "25.00");
        }
    }
    CVORegistry key = CVORegistry::App("Video Settings\\Format 7");
    std::printf("hive file: %ju bytes\n",
                static_cast<uintmax_t>(std::filesystem::file_size(std::string(folder) + "/user.reg")));

    volatile uint32_t sink = 0;
    double cached = MicrosPerCall(20000, [&](int) { sink = sink + key.ReadDword("Value5", 0); });
    double parsed = MicrosPerCall(2000, [&](int) {
        platform::reg::DropHiveCache();
        sink = sink + key.ReadDword("Value5", 0);
    });
    double written = MicrosPerCall(50, [&](int i) { key.WriteDword("Value5", static_cast<uint32_t>(i)); });

    std::printf("ReadDword, unchanged file (cached snapshot): %10.2f us\n", cached);
    std::printf("ReadDword, file read and parsed every time:  %10.2f us\n", parsed);
    std::printf("ratio parse / cached:                        %10.1f x\n", parsed / cached);
    std::printf("WriteDword (locked, flushed, renamed):       %10.2f us\n", written);

    platform::SetRegistryFolder({});
    std::filesystem::remove_all(folder);
    return sink == 0xFFFFFFFF;   // keeps the reads from being optimised away
}
