// brandle: the crash-report sender. Packs the files it is given (the log, the
// crash report) into one archive in the user's data folder and tells the user
// where it is: in a window when a display is there, on the terminal otherwise.
// It sends nothing anywhere.
//
//   brandle <application name> [/s] <file>...
//
// "/s" comes before the log when the log alone is handed over; it changes
// nothing here.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/BrokenPipe.h"
#include "platform/UserFolders.h"
#include "reportsender/ReportArchive.h"
#include "reportsender/ReportNotice.h"

namespace {

// ${XDG_DATA_HOME:-~/.local/share}/Korvane/reports
std::string ReportFolder()
{
    return platform::DataHomeFolder() + "/Korvane/reports";
}

} // namespace

int main(int argc, char** argv)
{
    // A write to a peer that has gone fails with EPIPE; it never ends the program.
    platform::ReportBrokenPipesAsErrors();
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "/s") != 0)
            files.emplace_back(argv[i]);
    }
    if (argc < 2 || files.empty()) {
        std::fprintf(stderr, "usage: %s <application name> [/s] <file>...\n", argc > 0 ? argv[0] : "brandle");
        return 2;
    }

    reportsender::Notice notice;
    notice.appName = argv[1];
    reportsender::PackResult result = reportsender::PackReport(notice.appName, files, ReportFolder());
    notice.archive = result.archive;
    for (const std::string& problem : result.problems)
        notice.problems += (notice.problems.empty() ? "" : "\n") + problem;

    if (!reportsender::ShowNoticeWindow(notice, argc, argv)) {
        std::string text = reportsender::NoticeText(notice);
        std::FILE* out = result.archive.empty() ? stderr : stdout;
        std::fprintf(out, "%s\n", text.c_str());
        std::fflush(out);
    }
    return result.archive.empty() ? 1 : 0;
}
