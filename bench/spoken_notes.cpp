// Speaker notes read aloud: how long eSpeak NG takes to make a minute of
// speech on one core (goal: under 5 s), and what reading the notes aloud adds
// to a still-picture conversion beyond the slides' new length: the same deck
// is converted with --speak-notes and without it, its slides then set to the
// lengths the speech gave them, so that both videos are equally long; and
// against the same silent deck with background music, which also makes the
// muxer join a sound track.
//
//   bench_spoken_notes [path of the korvane program]
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/BrokenPipe.h"
#include "speech/Synthesizer.h"
#include "speech/Voices.h"
#include "support/NotesDeck.h"
#include "support/Shell.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::Quote;

namespace {

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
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

std::string Paragraph(int k)
{
    return "This is the speaker note of slide " + std::to_string(k) +
           ". It explains what the slide shows, in a few plain sentences, the way a teacher would say it. "
           "Then it moves on to the next point, and closes with a short summary.";
}

} // namespace

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    const std::string program = argc > 1 ? argv[1] : std::string(KORVANE_BINARY_DIR) + "/src/cli/korvane";
    const std::vector<speech::Voice> voices = speech::ListVoices();

    // 1. Synthesis: a few minutes of speech in two languages, on this thread.
    std::printf("Synthesis (eSpeak NG, one core):\n");
    for (const char* language : {"en-US", "de-DE"}) {
        std::string text;
        for (int k = 1; k <= 24; ++k)
            text += Paragraph(k) + "\n";
        const speech::Voice* voice = speech::VoiceForLanguage(voices, language);
        speech::Speak("Warm up.", voice->identifier);
        const double cpu = ThreadCpuSeconds();
        const auto wall = Clock::now();
        const speech::Speech s = speech::Speak(text, voice->identifier);
        const double used = ThreadCpuSeconds() - cpu;
        const double elapsed = std::chrono::duration<double>(Clock::now() - wall).count();
        const double minutes = static_cast<double>(s.DurationMs()) / 60000.0;
        std::printf("  %-6s %5.1f min of speech in %5.2f s processor time (%5.2f s elapsed): %4.2f s per minute "
                    "(goal < 5)\n",
                    language, minutes, used, elapsed, used / minutes);
    }

    // 2. A still-picture conversion of twelve slides with notes, with and
    // without speech, at the same slide lengths.
    char templ[] = "/tmp/korvane-bench-notes-XXXXXX";
    if (!mkdtemp(templ))
        return 1;
    const fs::path root = templ;
    std::vector<test_support::NotesSlide> slides;
    for (int k = 1; k <= 12; ++k)
        slides.push_back({"Slide title " + std::to_string(k), {{Paragraph(k), "en-US"}}, 1});
    test_support::WriteNotesDeck((root / "spoken.fodp").string(), slides);
    // The lengths speech gives the slides: a quarter second before, the
    // speech, three quarters after.
    double videoSeconds = 0;
    const speech::Voice* english = speech::VoiceForLanguage(voices, "en-US");
    for (auto& slide : slides) {
        const double speech =
            static_cast<double>(speech::Speak(slide.notes[0].text + "\n", english->identifier).DurationMs()) / 1000.0;
        slide.seconds = 0.25 + speech + 0.75;
        videoSeconds += slide.seconds;
    }
    test_support::WriteNotesDeck((root / "silent.fodp").string(), slides);

    const std::string env = "XDG_CONFIG_HOME=" + Quote((root / "config").string()) +
                            " XDG_DATA_HOME=" + Quote((root / "data").string()) + " ";
    auto convert = [&](const std::string& deck, const std::string& options) {
        return Run(env + Quote(program) + " convert --no-animations --overwrite -f mp4 " + options + " -o " +
                   Quote(root.string()) + " " + Quote((root / deck).string()) + " >/dev/null 2>&1");
    };
    // A video with a sound track of any kind is joined by the muxer, which
    // encodes the classic formats' pictures again: background music of the
    // same length shows that share.
    const std::string tune = (root / "tune.mp3").string();
    Run("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=10 -ac 2 -y " + Quote(tune));
    convert("silent.fodp", "");  // warms the office's profile
    double with = 0, without = 0, music = 0;
    const int rounds = 2;
    for (int i = 0; i < rounds; ++i) {
        with += convert("spoken.fodp", "--speak-notes");
        without += convert("silent.fodp", "");
        music += convert("silent.fodp", "--music " + Quote(tune));
    }
    with /= rounds;
    without /= rounds;
    music /= rounds;
    std::printf("\nStill pictures, 12 slides, %.1f s of video (800 x 600 MP4):\n", videoSeconds);
    std::printf("  with spoken notes %6.2f s, without (same slide lengths) %6.2f s: speech adds %.2f s\n", with,
                without, with - without);
    std::printf("  with looped music instead (a sound track, no speech) %6.2f s: speech adds %.2f s to that\n",
                music, with - music);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
