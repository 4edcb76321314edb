// Handing over from the command line to the desktop program.
#include "cli/DesktopLauncher.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

const char* const kUsage =
    "korvane: there is no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n"
    "Use the command line instead:\n"
    "  korvane convert [options] FILE...   convert presentations or .pls playlists into videos\n"
    "  korvane batch MANIFEST              convert the decks a manifest lists (korvane batch --help)\n"
    "  korvane formats                     list the output formats and their settings\n"
    "  korvane voices                      list the voices that read speaker notes aloud\n"
    "  korvane convert --help              all options of a conversion\n";

std::string SelfFolder()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1);
}

bool IsSet(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

} // namespace

bool WantsDesktop(int argc, char** argv)
{
    if (argc < 2)
        return true;
    const std::string_view first = argv[1];
    return first != "convert" && first != "formats" && first != "voices" && first != "batch" && !first.empty() &&
           first[0] != '-';
}

bool HasDisplay()
{
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

std::string FindDesktopProgram()
{
    const std::string self = SelfFolder();
    if (self.empty())
        return {};
    // Installed: bin/korvane and lib/korvane/korvane-desktop; build tree:
    // src/cli/korvane and src/app/korvane-desktop.
    for (const char* relative : {"korvane-desktop", KORVANE_PRIVATE_DIR_FROM_BIN "/korvane-desktop",
                                 "../app/korvane-desktop"}) {
        const std::string candidate = self + relative;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

int StartDesktop(int argc, char** argv)
{
    if (!HasDisplay()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string program = FindDesktopProgram();
    if (program.empty()) {
        std::fprintf(stderr, "korvane: the desktop program korvane-desktop is not installed beside %s\n%s",
                     argv[0], kUsage + std::strlen("korvane: there is no display to open the window on (DISPLAY "
                                                   "and WAYLAND_DISPLAY are not set).\n"));
        return 2;
    }
    std::vector<char*> args;
    args.push_back(const_cast<char*>(program.c_str()));
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    std::fprintf(stderr, "korvane: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 2;
}
