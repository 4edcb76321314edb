// Speaker notes read aloud, subtitles and chapters, end to end: the real
// program on decks the tests write, with the real office, synthesiser and
// FFmpeg; the results are checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Utf.h"
#include "speech/Synthesizer.h"
#include "speech/Voices.h"
#include "support/NotesDeck.h"
#include "support/Shell.h"

namespace fs = std::filesystem;
using test_support::NotesParagraph;
using test_support::NotesSlide;
using test_support::Quote;
using test_support::RunCommand;

namespace {

const std::string kProgram = std::string(KORVANE_BINARY_DIR) + "/src/cli/korvane";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The program's log (UTF-16 with a byte-order mark).
std::string ReadLog(const fs::path& path)
{
    const std::string bytes = ReadFile(path);
    std::u16string units;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return platform::Utf16ToUtf8(units);
}

struct Result {
    int status = -1;
    std::string out, err;
};

// Colours of the slides, as the pictures show them.
const std::array<std::array<int, 3>, 5> kColours = {
    {{0xc0, 0x20, 0x20}, {0x20, 0xa0, 0x20}, {0x20, 0x20, 0xc0}, {0xc0, 0xc0, 0x20}, {0xc0, 0x20, 0xc0}}};

std::string Hex(const std::array<int, 3>& c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c[0], c[1], c[2]);
    return text;
}

// The frames' centre colours, 25 per second, and the time each slide's colour
// first shows.
std::vector<std::array<int, 3>> CentreColours(const std::string& video)
{
    const std::string raw = RunCommand("ffmpeg -v error -i " + Quote(video) +
                                       " -vf fps=25,scale=8:6 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    std::vector<std::array<int, 3>> colours;
    const size_t size = 8 * 6 * 3, centre = (3 * 8 + 4) * 3;
    for (size_t at = 0; at + size <= raw.size(); at += size)
        colours.push_back({static_cast<unsigned char>(raw[at + centre]), static_cast<unsigned char>(raw[at + centre + 1]),
                           static_cast<unsigned char>(raw[at + centre + 2])});
    return colours;
}

double FirstShown(const std::vector<std::array<int, 3>>& colours, const std::array<int, 3>& want)
{
    for (size_t i = 0; i < colours.size(); ++i)
        if (std::abs(colours[i][0] - want[0]) < 40 && std::abs(colours[i][1] - want[1]) < 40 &&
            std::abs(colours[i][2] - want[2]) < 40)
            return static_cast<double>(i) / 25.0;
    return -1;
}

// The RMS of each 50 ms of the first sound track (mono, 8 kHz).
std::vector<double> Loudness(const std::string& video)
{
    const std::string raw = RunCommand("ffmpeg -v error -i " + Quote(video) +
                                       " -map 0:a:0 -ac 1 -ar 8000 -f s16le -acodec pcm_s16le - 2>/dev/null");
    std::vector<double> windows;
    for (size_t at = 0; at + 800 <= raw.size(); at += 800) {
        double sum = 0;
        for (size_t i = 0; i < 400; ++i) {
            int16_t v = 0;
            std::memcpy(&v, raw.data() + at + i * 2, 2);
            sum += static_cast<double>(v) * v;
        }
        windows.push_back(std::sqrt(sum / 400));
    }
    return windows;
}

double LoudestBetween(const std::vector<double>& loudness, double from, double to)
{
    double loudest = 0;
    for (size_t k = 0; k < loudness.size(); ++k) {
        const double t = static_cast<double>(k) * 0.05;
        if (t >= from && t + 0.05 <= to)
            loudest = std::max(loudest, loudness[k]);
    }
    return loudest;
}

// The first 50 ms window from a time on that is loud; -1 when none.
double FirstLoudAfter(const std::vector<double>& loudness, double from)
{
    for (size_t k = 0; k < loudness.size(); ++k)
        if (static_cast<double>(k) * 0.05 >= from && loudness[k] > 1000)
            return static_cast<double>(k) * 0.05;
    return -1;
}

struct ProbedChapter {
    double start = 0, end = 0;
    std::string title;
};

std::vector<ProbedChapter> ProbeChapters(const std::string& video)
{
    std::vector<ProbedChapter> chapters;
    std::istringstream in(RunCommand("ffprobe -v error -show_chapters -of csv=p=0 " + Quote(video) + " 2>/dev/null"));
    // id,time_base,start,start_time,end,end_time,title
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string f; std::getline(row, f, ',');)
            fields.push_back(f);
        if (fields.size() >= 7)
            chapters.push_back({std::atof(fields[3].c_str()), std::atof(fields[5].c_str()), fields[6]});
    }
    return chapters;
}

// The subtitle stream's codec name and the number of its cues.
std::pair<std::string, int> ProbeSubtitles(const std::string& file)
{
    const std::string codec = RunCommand("ffprobe -v error -select_streams s -show_entries stream=codec_name -of "
                                         "csv=p=0 " + Quote(file) + " 2>/dev/null");
    // MP4's timed text fills the gaps between cues with empty samples (two
    // bytes): only samples with text count.
    const std::string packets = RunCommand("ffprobe -v error -select_streams s -show_entries packet=size -of "
                                           "csv=p=0 " + Quote(file) + " 2>/dev/null | awk '$1 > 2' | grep -c .");
    return {codec.substr(0, codec.find('\n')), std::atoi(packets.c_str())};
}

class SpokenNotesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/korvane-notes-it-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_root = templ;
        m_videos = m_root / "videos";
        fs::create_directories(m_videos);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    Result Convert(const std::vector<std::string>& args)
    {
        std::string command = "XDG_CONFIG_HOME=" + Quote((m_root / "config").string()) +
                              " XDG_DATA_HOME=" + Quote((m_root / "data").string()) +
                              " XDG_CACHE_HOME=" + Quote(std::string(KORVANE_BINARY_DIR) + "/office-test-cache") +
                              " PULSE_SERVER=" + Quote("unix:" + (m_root / "no-server").string()) + " " +
                              Quote(kProgram) + " convert";
        for (const std::string& a : args)
            command += " " + Quote(a);
        command += " >" + Quote((m_root / "stdout").string()) + " 2>" + Quote((m_root / "stderr").string());
        Result r;
        const int raw = std::system(command.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
        r.out = ReadFile(m_root / "stdout");
        r.err = ReadFile(m_root / "stderr");
        return r;
    }

    fs::path m_root, m_videos;
};

// Five one-second slides: notes in English and German, a slide without notes
// or title, a long note, and notes in a language without a voice (Zulu) that
// also hold Arabic and Japanese words.
std::vector<NotesSlide> FiveSlides()
{
    std::string longNote;
    for (int i = 1; i <= 5; ++i)
        longNote += "This long note keeps talking, sentence " + std::to_string(i) + " of five. ";
    std::vector<NotesSlide> slides = {
        {"Welcome", {{"Hello and welcome. This is the first slide.", "en-US"}}, 1},
        {"Zweite Folie", {{"Guten Tag. Die Prüfung läuft.", "de-DE"}}, 1},
        {"", {}, 1},
        {"Long", {{longNote, "en-US"}}, 1},
        {"Sawubona", {{"Sawubona. Ngiyabonga kakhulu, مرحبا 日本語.", "zu-ZA"}}, 1},
    };
    for (size_t i = 0; i < slides.size(); ++i)
        slides[i].colour = Hex(kColours[i]);
    return slides;
}

// How long the synthesiser speaks each slide's notes (0: none), with the voice
// the conversion chooses.
std::vector<double> SpeechSeconds(const std::vector<NotesSlide>& slides)
{
    const std::vector<speech::Voice> voices = speech::ListVoices();
    std::vector<double> seconds;
    for (const NotesSlide& slide : slides) {
        if (slide.notes.empty()) {
            seconds.push_back(0);
            continue;
        }
        std::string text;
        for (const NotesParagraph& p : slide.notes)
            text += p.text + "\n";
        const speech::VoiceChoice choice =
            speech::ChooseVoice(voices, slide.notes[0].language, speech::FindVoice(voices, "en"));
        seconds.push_back(static_cast<double>(speech::Speak(text, choice.voice->identifier).DurationMs()) / 1000.0);
    }
    return seconds;
}

} // namespace

// Still pictures with every option: each slide lasts for its speech, the
// speech is heard while its slide is shown and nowhere else, the MP4 carries
// the subtitles and one chapter per slide at the slide's time, and the files
// beside it parse with FFmpeg and keep every character.
TEST_F(SpokenNotesTest, StillPicturesSpeakTheNotesWithSubtitlesAndChapters)
{
    const std::vector<NotesSlide> slides = FiveSlides();
    test_support::WriteNotesDeck((m_root / "notes.fodp").string(), slides);
    const std::vector<double> speech = SpeechSeconds(slides);
    Result r = Convert({"--no-animations", "--speak-notes", "--subtitles", "--chapters", "-f", "mp4", "--width", "320",
                        "--height", "240", "-o", m_videos.string(), (m_root / "notes.fodp").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string video = (m_videos / "notes.mp4").string();
    ASSERT_TRUE(fs::exists(video)) << r.out;
    // The Zulu notes are read with the default voice, and the user is told once.
    EXPECT_EQ(Count(r.err, "there is no voice for the language zu-ZA"), 1u) << r.err;
    // The sound track, speech included, was made while the pictures were encoded.
    const std::string log = ReadLog(m_root / "data" / "Korvane" / "Korvane_cli_log.txt");
    EXPECT_EQ(Count(log, "End Sound track alongside the pictures"), 1u) << log;
    EXPECT_EQ(Count(log, "is not the one wanted"), 0u) << log;

    // The slides follow each other as the chapters say, each chapter named by
    // its slide's title and starting where the picture changes.
    const std::vector<std::array<int, 3>> colours = CentreColours(video);
    const std::vector<ProbedChapter> chapters = ProbeChapters(video);
    ASSERT_EQ(chapters.size(), 5u);
    const char* titles[] = {"Welcome", "Zweite Folie", "Slide 3", "Long", "Sawubona"};
    const std::vector<double> loudness = Loudness(video);
    ASSERT_FALSE(loudness.empty());
    for (size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE("slide " + std::to_string(k + 1));
        EXPECT_EQ(chapters[k].title, titles[k]);
        EXPECT_NEAR(chapters[k].start, FirstShown(colours, kColours[k]), 0.05);
        const double length = chapters[k].end - chapters[k].start;
        if (speech[k] == 0) {
            // No notes: the slide keeps its own second, in silence.
            EXPECT_NEAR(length, 1.0, 0.05);
            EXPECT_LT(LoudestBetween(loudness, chapters[k].start, chapters[k].end), 100.0);
            continue;
        }
        // Long enough for its speech, a lead-in and a pause; speech is heard
        // inside it and not in the pause before the next slide.
        EXPECT_GE(length, speech[k] + 0.25 + 0.7);
        EXPECT_GT(LoudestBetween(loudness, chapters[k].start + 0.25, chapters[k].start + 0.25 + speech[k]), 1000.0);
        EXPECT_LT(LoudestBetween(loudness, chapters[k].start, chapters[k].start + 0.2), 100.0);
        EXPECT_LT(LoudestBetween(loudness, chapters[k].start + 0.25 + speech[k] + 0.1, chapters[k].end), 100.0);
    }

    // Subtitles: inside as timed text, beside as WebVTT and SubRip with the
    // same cues, which FFmpeg reads back with every character.
    const std::string vtt = (m_videos / "notes.vtt").string(), srt = (m_videos / "notes.srt").string();
    const int cues = static_cast<int>(Count(ReadFile(vtt), " --> "));
    EXPECT_EQ(cues, 11);  // 2 + 2 + 5 + 2 sentences; slide 3 has none
    EXPECT_EQ(ProbeSubtitles(video), std::make_pair(std::string("mov_text"), cues));
    for (const std::string& file : {vtt, srt}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ProbeSubtitles(file).second, cues);
        const std::string back = RunCommand("ffmpeg -v error -i " + Quote(file) + " -f srt - 2>/dev/null");
        for (const char* piece : {"Die Prüfung läuft.", "مرحبا 日本語.", "sentence 5 of five."})
            EXPECT_NE(back.find(piece), std::string::npos) << piece << "\n" << back;
    }
    // The second slide's first cue comes with its speech.
    const std::string inside = RunCommand("ffprobe -v error -select_streams s -show_entries packet=pts_time -of "
                                          "csv=p=0 " + Quote(video) + " 2>/dev/null");
    EXPECT_NE(inside.find(std::to_string(chapters[1].start + 0.25).substr(0, 3)), std::string::npos) << inside;

    // The chapter list beside the video.
    std::string list;
    for (size_t k = 0; k < 5; ++k) {
        const int s = static_cast<int>(chapters[k].start + 0.0005);
        list += std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60) + " " + titles[k] + "\n";
    }
    EXPECT_EQ(ReadFile(m_videos / "notes.chapters.txt"), list);
}

// Subtitles without speech are spread over their slide's time; WebM carries
// them as WebVTT with the chapters, AVI carries neither (the files beside it
// have them, and the log says so). With no option the video is as before.
TEST_F(SpokenNotesTest, SubtitlesFromTheNotesAloneAndWhatEachContainerCarries)
{
    std::vector<NotesSlide> slides = {
        {"One", {{"First half. Second half.", "en-GB"}}, 2},
        {"Two", {{"Only sentence.", "en-GB"}}, 1},
    };
    test_support::WriteNotesDeck((m_root / "two.fodp").string(), slides);
    struct Case {
        const char* format;
        const char* codec;  // "": none inside
        size_t chapters;
    };
    for (const Case& c : {Case{"webm", "webvtt", 2}, Case{"avi", "", 0}}) {
        SCOPED_TRACE(c.format);
        Result r = Convert({"--no-animations", "--subtitles", "--chapters", "--overwrite", "-f", c.format, "--width",
                            "320", "--height", "240", "-o", m_videos.string(), (m_root / "two.fodp").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string video = (m_videos / (std::string("two.") + c.format)).string();
        EXPECT_EQ(ProbeSubtitles(video), std::make_pair(std::string(c.codec), *c.codec ? 3 : 0));
        EXPECT_EQ(ProbeChapters(video).size(), c.chapters);
        // Three cues: the first slide's two seconds shared by length, then the second slide.
        EXPECT_EQ(ReadFile(m_videos / "two.vtt"), "WEBVTT\n\n"
                                                  "00:00:00.000 --> 00:00:00.952\nFirst half.\n\n"
                                                  "00:00:00.952 --> 00:00:02.000\nSecond half.\n\n"
                                                  "00:00:02.000 --> 00:00:03.000\nOnly sentence.\n\n");
        EXPECT_EQ(ReadFile(m_videos / "two.chapters.txt"), "0:00 One\n0:02 Two\n");
        if (!*c.codec) {
            const std::string log = ReadLog(m_root / "data" / "Korvane" / "Korvane_cli_log.txt");
            EXPECT_EQ(Count(log, "The avi format carries no subtitles: they are written beside the video only"), 1u);
            EXPECT_EQ(Count(log, "The avi format carries no chapters: their list is written beside the video only"), 1u);
        }
    }

    // No option: no text tracks, no files beside the video, slides as long as before.
    fs::remove_all(m_videos);
    fs::create_directories(m_videos);
    Result r = Convert({"--no-animations", "-f", "mp4", "--width", "320", "--height", "240", "-o", m_videos.string(),
                        (m_root / "two.fodp").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string video = (m_videos / "two.mp4").string();
    EXPECT_EQ(ProbeSubtitles(video).first, "");
    EXPECT_TRUE(ProbeChapters(video).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(m_videos), fs::directory_iterator()), 1);
    EXPECT_EQ(RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of "
                         "csv=p=0 " + Quote(video)),
              "75\n");
}

// A capture of the running slide show: the speech of a slide starts as its
// picture appears, and the slide stays on screen while it is spoken.
TEST_F(SpokenNotesTest, CaptureWithSpokenNotesKeepsPictureAndSpeechInStep)
{
    std::vector<NotesSlide> slides = {
        {"A", {{"The first slide speaks briefly.", "en-US"}}, 1},
        {"B", {}, 1},
        {"C", {{"The third slide has a little more to say than the first.", "en-US"}}, 1},
    };
    for (size_t i = 0; i < slides.size(); ++i)
        slides[i].colour = Hex(kColours[i]);
    test_support::WriteNotesDeck((m_root / "show.fodp").string(), slides);
    const std::vector<double> speech = SpeechSeconds(slides);
    Result r = Convert({"--speak-notes", "--chapters", "-f", "mp4", "--width", "320", "--height", "240", "-o",
                        m_videos.string(), (m_root / "show.fodp").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string video = (m_videos / "show.mp4").string();
    const std::vector<std::array<int, 3>> colours = CentreColours(video);
    const std::vector<double> loudness = Loudness(video);
    const double shown[] = {FirstShown(colours, kColours[0]), FirstShown(colours, kColours[1]),
                            FirstShown(colours, kColours[2])};
    ASSERT_GE(shown[0], 0);
    ASSERT_GT(shown[1], shown[0]);
    ASSERT_GT(shown[2], shown[1]);
    // Each spoken slide stays for its speech.
    EXPECT_GE(shown[1] - shown[0], speech[0] + 0.25);
    const double end = static_cast<double>(colours.size()) / 25.0;
    EXPECT_GE(end - shown[2], speech[2] + 0.25);
    // Speech begins a quarter second after its picture (a show's transition
    // and the capture's frames allow some slack), and not while slide B shows.
    EXPECT_NEAR(FirstLoudAfter(loudness, shown[0]), shown[0] + 0.25, 0.3);
    EXPECT_NEAR(FirstLoudAfter(loudness, shown[1]), shown[2] + 0.25, 0.3);
    EXPECT_LT(LoudestBetween(loudness, shown[1] + 0.1, shown[2]), 100.0);
    // The chapters start where the pictures change.
    const std::vector<ProbedChapter> chapters = ProbeChapters(video);
    ASSERT_EQ(chapters.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(chapters[k].start, shown[k], 0.12) << k;
}
