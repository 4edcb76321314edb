// korvane: the command-line front end. Works on the same settings store and
// log folder as the desktop program; without a subcommand it starts the
// desktop program.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/BatchCommand.h"
#include "cli/ConvertCommand.h"
#include "cli/DesktopLauncher.h"
#include "cli/FormatTable.h"
#include "cli/TerminalMode.h"
#include "diagnostics/ExceptionAttacher.h"
#include "diagnostics/Log.h"
#include "engine/DefaultServices.h"
#include "platform/BrokenPipe.h"
#include "platform/VORegistry.h"
#include "formats/VideoFormat.h"
#include "speech/Synthesizer.h"
#include "speech/Voices.h"

namespace {

// The desktop program truncates "Korvane_log.txt" when it starts and keeps it
// open while it runs; the command line writes its own log beside it so that
// running a command never destroys the window's log.
std::string CommandLineLogPath()
{
    std::filesystem::path p(GetDefaultLogPath());
    return (p.parent_path() / "Korvane_cli_log.txt").string();
}

// Loads the catalogue exactly as the main window does: defaults first, then the
// stored values, creating whatever is missing.
void LoadCatalogue(CVideoSettings& catalogue)
{
    catalogue.BuildCatalogue();
    CVORegistry key = CVORegistry::App("Video Settings");
    if (!key.IsOpen())
        std::fprintf(stderr, "korvane: warning: the settings store cannot be opened; showing the defaults\n");
    catalogue.LoadSettings(key);
    if (!catalogue.FindFormat(catalogue.CurrentFormatID)) {
        const CBaseVideoFormat& first = catalogue.GetAt(0);
        std::fprintf(stderr,
                     "korvane: warning: the stored current format id %d is not a known format; using %d (%s)\n",
                     catalogue.CurrentFormatID, first.FormatID, first.DisplayName.c_str());
        LogTrace("Unknown current format id %d, using %d", catalogue.CurrentFormatID, first.FormatID);
        catalogue.CurrentFormatID = first.FormatID;
    }
}

int RunFormats(bool tsv)
{
    CVideoSettings catalogue;
    LoadCatalogue(catalogue);
    std::string table = FormatTable(catalogue, tsv);
    if (std::fwrite(table.data(), 1, table.size(), stdout) != table.size() || std::fflush(stdout) != 0) {
        std::perror("korvane: cannot write the table");
        return 1;
    }
    return 0;
}

struct LogSession {
    LogSession()
    {
        SetLogTimestamps(true);
        OpenLog(CommandLineLogPath());
    }
    ~LogSession() { CloseLog(); }
};

} // namespace

int main(int argc, char** argv)
{
    // A write to a peer that has gone fails with EPIPE; it never ends the program.
    platform::ReportBrokenPipesAsErrors();
    // A crash while a manual conversion reads single keys gives the user's
    // terminal back its echo and line editing.
    CrashReportSettings crash;
    crash.putBack = RestoreTerminalFromSignal;
    InstallExceptionAttacher(crash);
    if (WantsDesktop(argc, argv))
        return StartDesktop(argc, argv);

    CLI::App app{"Korvane turns presentations into video files and DVDs.", "korvane"};
    app.set_version_flag("--version", std::string(KORVANE_VERSION), "Print the version and exit");
    app.require_subcommand(1);
    app.fallthrough(false);

    bool tsv = false;
    auto* formats = app.add_subcommand("formats", "List the output formats with their current settings");
    formats->add_flag("--tsv", tsv, "Tab-separated rows without a header, for scripts");
    auto* voices = app.add_subcommand("voices", "List the voices that read speaker notes aloud (--speak-notes=VOICE)");
    ConvertOptions convertOptions;
    auto* convert = AddConvertCommand(app, convertOptions);
    BatchOptions batchOptions;
    auto* batchCommand = AddBatchCommand(app, batchOptions);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    try {
        LogSession log;
        if (formats->parsed())
            return RunFormats(tsv);
        if (convert->parsed())
            return RunConvert(convertOptions, DefaultConversionServices());
        if (voices->parsed()) {
            std::fputs(speech::FormatVoiceList(speech::ListVoices()).c_str(), stdout);
            std::fflush(stdout);
            return std::ferror(stdout) ? 1 : 0;
        }
        if (batchCommand->parsed())
            return RunBatchCommand(batchOptions);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvane: error: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "korvane: error: an unexpected error (not a standard exception)\n");
        return 1;
    }
    return 1;
}
