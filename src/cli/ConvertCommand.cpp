// "korvane convert": options, checks and the conversion run (see ConvertCommand.h).
#include "cli/ConvertCommand.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <CLI/CLI.hpp>

#include "VelmoraLib/include/Import.h"
#include "VelmoraLib/include/PPTInfo.h"
#include "VelmoraLib/include/Presentation.h"
#include "cli/DvdQuestionsCli.h"
#include "cli/TerminalMode.h"
#include "cli/TerminalPresenter.h"
#include "diagnostics/Log.h"
#include "discburner/DiscBurner.h"
#include "discburner/DriveScan.h"
#include "engine/RunBuilder.h"
#include "engine/RunDvdStep.h"
#include "engine/RunOutputs.h"
#include "engine/TotalConversion.h"
#include "progress/TaskHandler.h"
#include "formats/FormatRows.h"
#include "formats/VideoFormat.h"
#include "platform/CaptureWindow.h"
#include "platform/StrFormat.h"
#include "platform/UserFolders.h"
#include "platform/VORegistry.h"
#include "office/Office.h"
#include "speech/Synthesizer.h"
#include "speech/Voices.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<int> g_interrupts{0};

void OnInterrupt(int)
{
    if (g_interrupts.fetch_add(1) >= 1) {
        RestoreTerminalFromSignal();
        static const char text[] = "\nkorvane: interrupted again; stopping at once\n";
        (void)!::write(STDERR_FILENO, text, sizeof text - 1);
        ::_exit(130);
    }
}

std::string HResultText(HRESULT hr)
{
    return StrFormat("0x%08x", static_cast<uint32_t>(hr));
}

// The user's Videos folder (XDG), else ~/Videos.
std::string VideosFolder()
{
    const std::string home = platform::HomeFolder();
    const std::string homeDir = home.empty() ? "/tmp" : home;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string configDir = config && *config ? config : homeDir + "/.config";
    std::ifstream dirs(configDir + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        const std::string key = "XDG_VIDEOS_DIR=\"";
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0)
            value = homeDir + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return homeDir + "/Videos";
}

// Shows the run: a bar on a terminal, plain lines otherwise. The engine's
// threads only store what happened; the main thread draws.
class CConsoleProgress : public CProgressHandler, public CTaskHandler, public CImportUserInterface {
public:
    explicit CConsoleProgress(bool terminal) : m_terminal(terminal), m_start(Clock::now()) {}

    void OnProgress(double percent) override
    {
        std::lock_guard lock(m_lock);
        m_percent = percent;
    }
    void OnText(const std::string& text) override
    {
        std::lock_guard lock(m_lock);
        m_text = text;
    }
    // What a video lacks: a line of its own, as the import's warnings.
    void OnWarning(int presentationIndex, const std::string& text) override
    {
        std::lock_guard lock(m_lock);
        const std::string path = m_paths ? m_paths(presentationIndex) : std::string();
        m_lines.push_back("korvane: " + (path.empty() ? std::string() : path + ": ") + "warning: " + text);
    }
    // Who names the presentation at an index of the run's list.
    void SetPresentationNames(std::function<std::string(int)> paths) { m_paths = std::move(paths); }
    void BeginTask(int taskId) override
    {
        std::lock_guard lock(m_lock);
        m_currentTask = GetTaskText(taskId);
        if (m_currentTask.empty())
            m_currentTask = StrFormat("step 0x%x", taskId);
        m_lines.push_back("begin: " + m_currentTask);
    }
    void EndTask(int failed) override
    {
        std::lock_guard lock(m_lock);
        if (!m_currentTask.empty())
            m_lines.push_back(std::string(failed ? "failed: " : "done: ") + m_currentTask);
        m_currentTask.clear();
    }
    void EndConversion(HRESULT hr) override
    {
        std::lock_guard lock(m_lock);
        m_result = hr;
        m_ended = true;
        m_cv.notify_all();
    }

    // Import progress (on the main thread).
    void ShowProgress(const std::string&) override {}
    void SetProgressRange(int) override {}
    void SetProgressText(const std::string& text) override { OnText(text); Draw(); }
    void StepProgress() override {}
    bool IsCancelled() override { return g_interrupts.load() > 0; }
    void CloseProgress() override {}
    bool AskYesNo(const std::string&) override { return true; } // files named twice are converted twice
    bool ChooseFiles(const ImportFileDialog&, std::vector<std::string>&, int&) override { return false; }
    void OnFileRejected(const std::string& path, const std::string& reason) override
    {
        ClearBar();
        std::fprintf(stderr, "korvane: %s: %s\n", path.c_str(), reason.c_str());
        m_rejected = true;
    }
    void OnFileWarning(const std::string& path, const std::string& warning) override
    {
        // A file named twice is read twice: its warnings are told once.
        if (!m_warned.insert(path + '\n' + warning).second)
            return;
        ClearBar();
        std::fprintf(stderr, "korvane: %s: warning: %s\n", path.c_str(), warning.c_str());
    }
    bool AnyRejected() const { return m_rejected; }

    // A line for the user, from any thread; the main thread prints it.
    void Say(const std::string& line)
    {
        std::lock_guard lock(m_lock);
        m_lines.push_back(line);
    }

    // Waits for the end of the run, drawing meanwhile; passes Ctrl+C on.
    // waitOther: waits up to the given ms for something else (the presenter's
    // keys) and says whether it did; when not, the wait is for the run alone.
    HRESULT WaitForEnd(const std::function<bool(int)>& waitOther = {})
    {
        bool abortSent = false;
        for (;;) {
            if (!waitOther || !waitOther(200)) {
                std::unique_lock lock(m_lock);
                m_cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return m_ended; });
            }
            if (g_interrupts.load() > 0 && !abortSent) {
                abortSent = true;
                SetAbort();
                ClearBar();
                std::fprintf(stderr, "korvane: cancelling (Ctrl+C again to stop at once)\n");
            }
            Draw();
            std::lock_guard lock(m_lock);
            if (m_ended)
                return m_result;
        }
    }

    // While a question is asked on the terminal nothing is drawn.
    void Pause(bool paused)
    {
        if (paused)
            ClearBar();
        m_paused.store(paused);
    }

    void Draw()
    {
        if (m_paused.load())
            return;
        std::deque<std::string> lines;
        std::string text;
        double percent = 0;
        {
            std::lock_guard lock(m_lock);
            lines.swap(m_lines);
            text = m_text;
            percent = m_percent;
        }
        if (!lines.empty())
            ClearBar();
        for (const std::string& line : lines)
            std::fprintf(stderr, "%s\n", line.c_str());
        const long elapsed =
            static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_start).count());
        if (m_terminal) {
            const int width = 30;
            const int filled = static_cast<int>(percent * width / 100.0 + 0.5);
            std::string bar(static_cast<size_t>(std::clamp(filled, 0, width)), '#');
            bar.resize(width, '.');
            std::string shown = text.size() > 50 ? text.substr(0, 47) + "..." : text;
            std::fprintf(stderr, "\r[%s] %5.1f%% %02ld:%02ld %-50s", bar.c_str(), percent, elapsed / 60, elapsed % 60,
                         shown.c_str());
            std::fflush(stderr);
            m_barShown = true;
        } else if (text != m_lastPrinted && !text.empty()) {
            std::fprintf(stderr, "%5.1f%% %02ld:%02ld %s\n", percent, elapsed / 60, elapsed % 60, text.c_str());
            m_lastPrinted = text;
        }
    }

    void ClearBar()
    {
        if (m_terminal && m_barShown) {
            std::fprintf(stderr, "\r%*s\r", 100, "");
            m_barShown = false;
        }
    }

private:
    const bool m_terminal;
    const Clock::time_point m_start;
    std::mutex m_lock;
    std::condition_variable m_cv;
    double m_percent = 0;
    std::string m_text;
    std::string m_currentTask;
    std::deque<std::string> m_lines;
    std::function<std::string(int)> m_paths;
    bool m_ended = false;
    HRESULT m_result = E_FAIL;
    bool m_barShown = false;
    bool m_rejected = false;
    std::set<std::string> m_warned;
    std::string m_lastPrinted;
    std::atomic<bool> m_paused{false};
};

// A private scratch folder of this process: the import's and the run's work
// folders lie in it, so that two conversions at once never touch each other's
// files.
class CPrivateScratch {
public:
    CPrivateScratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane-convert-XXXXXX";
        if (::mkdtemp(templ.data()))
            m_path = templ;
    }
    ~CPrivateScratch()
    {
        if (m_path.empty())
            return;
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    bool IsValid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

int Fail(const std::string& message)
{
    std::fprintf(stderr, "korvane: %s\n", message.c_str());
    return 2;
}

bool IsWritableFolder(const std::string& folder)
{
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

} // namespace

CLI::App* AddConvertCommand(CLI::App& app, ConvertOptions& o)
{
    auto* cmd = app.add_subcommand("convert", "Convert presentations (or .pls playlists) into video files");
    cmd->add_option("FILE", o.files, "Presentations (.pptx, .ppt, .pps, .odp, ...) or .pls playlists")->required();
    cmd->add_option("-f,--format", o.format,
                    "Output format: an id or one of " + FormatShortNames() + " (default: the current format)");
    cmd->add_option("-o,--output", o.output,
                    "Output folder, created when missing (default: the saved output folder, else Videos)");
    auto* still = cmd->add_flag("--no-animations", o.noAnimations, "Still pictures of the slides, no slide show");
    auto* manual = cmd->add_flag("--manual", o.manual,
                                 "Present each slide show yourself on the terminal: Enter or Space starts the "
                                 "capture and advances the show, f finishes, Ctrl+C cancels");
    manual->excludes(still);
    auto* narration =
        cmd->add_flag("--narration", o.narration, "With --manual: record your narration from the default sound input")
            ->needs(manual);
    cmd->add_option("--transition", o.transition, "Seconds a slide without its own timing stays (1-1000)");
    cmd->add_flag("--override-timings", o.overrideTimings, "Use --transition for every slide");
    cmd->add_option("--music", o.music, "Background music file (repeatable, played in order)");
    cmd->add_flag("--no-loop", o.noLoop, "Play the music once instead of looping it");
    // The video leaves out every recording of the show when the show's sounds
    // are ignored, the narration among them: asked for both, the user would
    // present and speak for nothing.
    cmd->add_flag("--ignore-audio", o.ignoreAudio, "Leave out the presentation's own sounds (not with --narration)")
        ->excludes(narration);
    auto* overwrite = cmd->add_flag("--overwrite", o.overwrite, "Replace existing output files");
    auto* rename = cmd->add_flag("--rename", o.rename, "Never replace: number the new file (the default)");
    overwrite->excludes(rename);
    auto* keep = cmd->add_flag("--keep-aspect", o.keepAspect, "Keep the slides' aspect ratio");
    auto* stretch = cmd->add_flag("--stretch", o.stretch, "Fit the slides to the format's aspect ratio");
    keep->excludes(stretch);
    cmd->add_option("--width", o.width, "Picture width for this run")->check(CLI::Range(16, 4096));
    cmd->add_option("--height", o.height, "Picture height for this run")->check(CLI::Range(16, 4096));
    cmd->add_option("--fps", o.fps, "Frame rate for this run")->check(CLI::Range(1.0, 120.0));
    cmd->add_option("--video-bitrate", o.videoBitrate, "Video bit rate in kbit/s for this run")
        ->check(CLI::Range(16, 100000));
    cmd->add_option("--audio-bitrate", o.audioBitrate, "Audio bit rate in kbit/s for this run")
        ->check(CLI::Range(8, 640));
    cmd->add_flag(std::string("--burn{") + kBurnAnyDrive + "}", o.burn,
                  "With -f dvd: burn the image to the only DVD burner (asks which when there are several), "
                  "or with --burn=DEVICE to that drive (/dev/sr0) or image file (.iso)");
    cmd->add_option("--capture-method", o.captureMethod,
                    "How the slide show is grabbed: blit (the picture on the display) or print (the window's "
                    "own off-screen picture), both recording the show as it plays; or render: the show runs on "
                    "a clock of ours and every frame is drawn at its exact instant, faster than real time where "
                    "the slides stand still, its timing not bound to the machine's load (the deck's own sounds "
                    "taken from their files); default: as the presentation options the window stored say "
                    "(recorded, the grab chosen by the display, unless rendering was chosen there)")
        ->check(CLI::IsMember({"blit", "print", "render"}));
    cmd->add_flag("--erase", o.erase, "With --burn: erase a rewritable disc (or replace an image file) that holds data");
    cmd->add_flag(std::string("--speak-notes{") + kDefaultVoice + "}", o.speakNotes,
                  "Read each slide's speaker notes aloud with a synthetic voice, in the voice of the notes' "
                  "language; --speak-notes=VOICE for notes in a language without a voice (default: English; "
                  "see 'korvane voices'). In automatic timing a slide stays until its notes are read");
    cmd->add_flag("--subtitles", o.subtitles,
                  "Subtitles from the speaker notes (timed by the speech with --speak-notes, else spread over "
                  "the slide): .vtt and .srt files beside the video, and inside MP4, MOV, 3GP and WebM");
    cmd->add_flag("--chapters", o.chapters,
                  "One chapter per slide, named by its title: inside MP4, MOV and WebM, and a list of "
                  "'m:ss Title' lines beside the video (.chapters.txt)");
    return cmd;
}

int RunConvert(const ConvertOptions& o, const ConversionServices& services)
{
    // The catalogue, as the main window loads it.
    CVideoSettings catalogue;
    catalogue.BuildCatalogue();
    {
        CVORegistry key = CVORegistry::App("Video Settings");
        catalogue.LoadSettings(key);
    }
    int formatId = catalogue.CurrentFormatID;
    if (!o.format.empty()) {
        formatId = FindFormatIdByName(o.format);
        if (!formatId)
            return Fail("unknown format '" + o.format + "' (see 'korvane formats')");
    }
    const CBaseVideoFormat* stored = catalogue.FindFormat(formatId);
    if (!stored)
        stored = &catalogue.GetAt(0);
    RunRequest request;
    request.services = services;
    request.format = stored;
    request.overrides = {o.width, o.height, o.fps, o.videoBitrate, o.audioBitrate};
    if (o.transition && (*o.transition < 1 || *o.transition > 1000))
        return Fail("--transition must lie between 1 and 1000 seconds");
    std::string notesVoice;
    if (!o.speakNotes.empty() && o.speakNotes != kDefaultVoice) {
        std::vector<speech::Voice> voices;
        try {
            voices = speech::ListVoices();
        } catch (const std::exception& e) {
            return Fail(std::string("--speak-notes: ") + e.what());
        }
        const speech::Voice* voice = speech::FindVoice(voices, o.speakNotes);
        if (!voice)
            return Fail("unknown voice '" + o.speakNotes + "'; the voices are:\n" + speech::FormatVoiceList(voices));
        notesVoice = voice->Key();
    }

    // What each presentation's settings become: the options given, and for
    // the rest what the command line always means (nothing replaced unless
    // asked, a show presented only with --manual, no stored music).
    PresentationChoices& choices = request.choices;
    if (o.noAnimations)
        choices.stillPictures = true;
    choices.manual = o.manual;
    choices.narration = o.manual && o.narration;
    choices.transitionSeconds = o.transition;
    if (o.overrideTimings)
        choices.overrideTimings = true;
    choices.music = o.music;
    if (o.noLoop)
        choices.loopMusic = false;
    if (o.ignoreAudio)
        choices.ignoreShowSound = true;
    choices.overwrite = o.overwrite;
    if (o.keepAspect || o.stretch)
        choices.keepAspect = o.keepAspect;
    choices.speakNotes = !o.speakNotes.empty();
    choices.notesVoice = notesVoice;
    choices.subtitles = o.subtitles;
    choices.chapters = o.chapters;
    if (!o.captureMethod.empty())
        request.captureMethod = o.captureMethod == "render"  ? kCaptureRender
                                : o.captureMethod == "print" ? platform::kCapturePrint
                                                             : platform::kCaptureBlit;
    // The import starts the office: on a display that fits the run already.
    PrepareDisplayAhead(request);

    for (const std::string& file : o.music) {
        if (::access(file.c_str(), R_OK) != 0)
            return Fail(file + ": the music file cannot be read");
    }
    const bool dvd = stored->FormatID == FORMAT_CREATE_DVD;
    if (!o.burn.empty() && !dvd)
        return Fail("--burn is for the format dvd");
    DvdBurnChoice burnChoice;
    burnChoice.burn = !o.burn.empty();
    burnChoice.erase = o.erase;
    if (burnChoice.burn && o.burn != kBurnAnyDrive) {
        if (o.burn.rfind("/dev/", 0) == 0) {
            const auto drives = discburner::ListOpticalDrives();
            if (std::find(drives.begin(), drives.end(), o.burn) == drives.end())
                return Fail(o.burn + ": no such optical drive");
            burnChoice.device = o.burn;
        } else {
            // Any other name is an image file written as if it were a blank DVD.
            std::error_code ec;
            fs::path image = fs::absolute(o.burn.rfind("stdio:", 0) == 0 ? o.burn.substr(6) : o.burn, ec);
            image = image.lexically_normal();
            if (ec || !image.has_filename() || !IsWritableFolder(image.parent_path().string()))
                return Fail(o.burn + ": the image file cannot be written there");
            burnChoice.device = image.string();
            DiscBurner_GetApi()->AddImageDevice(burnChoice.device.c_str());
        }
    }

    // The output folder.
    std::string output = o.output;
    if (output.empty()) {
        CVORegistry settings = CVORegistry::App("Settings");
        output = settings.ReadString("Output directory");
        if (output.empty()) {
            output = VideosFolder();
            std::error_code ec;
            fs::create_directories(output, ec);
        }
    }
    if (!o.output.empty()) {
        // The user named where the video should go: a folder that is not there yet is made.
        std::error_code ec;
        fs::create_directories(output, ec);
        if (ec)
            return Fail(output + ": the output folder cannot be created (" + ec.message() + ")");
    }
    if (!output.empty() && output.back() != '/')
        output += '/';
    if (!IsWritableFolder(output))
        return Fail(output + ": the output folder does not exist or cannot be written");

    CPrivateScratch scratch;
    if (!scratch.IsValid())
        return Fail("cannot create a scratch folder in the temporary folder");

    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    SetPowerPointMessageBox([](const std::string& text) { LogTrace("Message: %s", text); });

    CConsoleProgress console(::isatty(STDERR_FILENO) != 0);
    struct OfficeGuard {
        ~OfficeGuard() { office::ShutdownOffice(); }
    } officeGuard;

    // Import: no preview pictures are needed here, only the slide counts.
    CPPTInfoArray list;
    CPresentationImport import(&console);
    std::fprintf(stderr, "Reading %zu file(s)...\n", o.files.size());
    std::vector<std::string> files;
    for (const std::string& file : o.files) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(file, ec);
        files.push_back(ec ? file : absolute.lexically_normal().string());
    }
    const HRESULT imported = import.Import(list, 0, 0, files, scratch.Path() + "/import");
    console.ClearBar();
    if (g_interrupts.load() > 0 || imported == E_ABORT)
        return Fail("cancelled");
    if (console.AnyRejected() || FAILED(imported) || list.IsEmpty()) {
        if (!console.AnyRejected())
            return Fail(FAILED(imported) ? "import failed (" + HResultText(imported) + ")" : "nothing to convert");
        return 2;
    }

    CTerminalPresenter presenter(
        STDIN_FILENO,
        [&console](const std::string& line) {
            console.ClearBar();
            std::fprintf(stderr, "%s\n", line.c_str());
        },
        [] { g_interrupts.fetch_add(1); });
    request.presentations = &list;
    request.outputFolder = output;
    request.workFolder = scratch.Path() + "/work";
    request.progress = &console;
    request.tasks = &console;
    if (o.manual)
        request.manualControl = &presenter;
    const RunPlan plan = BuildRun(request);
    for (int index : plan.unavailable) {
        const ConversionVariant variant = plan.params.Variants[static_cast<size_t>(index)];
        LogTrace("Conversion variant %s is not available", GetConversionVariantName(variant));
        return Fail(list.GetAt(static_cast<size_t>(index)).Path +
                    ": converting with animations (slide-show capture) is not available in this build; use "
                    "--no-animations");
    }
    for (const RunWarning& warning : plan.warnings)
        console.OnWarning(warning.presentationIndex, warning.text);

    ConversionParams params = plan.params;
    console.SetPresentationNames([&list](int index) {
        return index >= 0 && static_cast<size_t>(index) < list.GetCount() ? list.GetAt(static_cast<size_t>(index)).Path
                                                                          : std::string();
    });

    CCliDvdQuestions dvdQuestions(burnChoice, ::isatty(STDIN_FILENO) != 0 && ::isatty(STDERR_FILENO) != 0,
                                  [&console](bool paused) { console.Pause(paused); });
    HRESULT dvdResult = S_OK;
    params.Services.dvdStep = [&dvdResult, step = MakeDvdStep(&dvdQuestions)](CTotalConversion& running) {
        dvdResult = step(running);
        return dvdResult;
    };

    std::unique_ptr<CTotalConversion> run = CTotalConversion::Start(params);
    if (!run)
        return Fail("the conversion could not be started (see " + GetLogPath() + ")");
    const HRESULT hr =
        o.manual ? console.WaitForEnd([&presenter](int ms) { return presenter.Poll(ms); }) : console.WaitForEnd();
    run->Wait();
    run.reset();
    console.ClearBar();

    if (hr == E_ABORT || g_interrupts.load() > 0) {
        // A cancelled run leaves none of its files; files that were there
        // before it stay.
        LogTrace("Conversion aborted.");
        DeleteRunOutputs(list);
        std::fprintf(stderr, "korvane: cancelled\n");
        return 1;
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "korvane: the conversion failed (%s); the log has the details: %s\n",
                     HResultText(hr).c_str(), GetLogPath().c_str());
        return 1;
    }
    if (dvd) {
        // The converted files went into the image; 1 = burned (and the image
        // removed) or nothing authored.
        if (dvdResult == S_FALSE && !dvdQuestions.WasAskedToBurn()) {
            std::fprintf(stderr, "korvane: no DVD image was made; the log has the details: %s\n",
                         GetLogPath().c_str());
            return 1;
        }
        if (dvdResult == S_FALSE)
            std::printf("burned to %s\n", burnChoice.device.empty() ? "the DVD burner" : burnChoice.device.c_str());
        else
            std::printf("%s\n", (output + "DVD/VIDEO_TS").c_str());
    } else {
        for (const auto& record : list)
            if (!record->OutputFile.empty())
                std::printf("%s\n", record->OutputFile.c_str());
    }
    std::fflush(stdout);
    return std::ferror(stdout) ? 1 : 0;
}
