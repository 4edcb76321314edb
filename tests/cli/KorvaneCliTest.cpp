#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/VORegistry.h"
#include "platform/Registry.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// Runs the built program with a configuration and data folder of its own.
class KorvaneCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "korvane-cli-XXXXXX").string();
        home_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override
    {
        platform::SetRegistryFolder("");
        fs::remove_all(home_);
    }

    fs::path ConfigHome() const { return home_ / "config"; }
    fs::path StoreFolder() const { return ConfigHome() / "velmora" / "korvane"; }

    Outcome Korvane(std::vector<std::string> args)
    {
        args.insert(args.begin(), KORVANE_CLI_PATH);
        std::vector<std::string> env = {"XDG_CONFIG_HOME=" + ConfigHome().string(),
                                        "XDG_DATA_HOME=" + (home_ / "data").string(), "HOME=" + home_.string(),
                                        "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string outPath = (home_ / "stdout").string();
        const std::string errPath = (home_ / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Outcome run;
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            return run;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = Slurp(outPath);
        run.err = Slurp(errPath);
        return run;
    }

    fs::path home_;
};

} // namespace

TEST_F(KorvaneCli, FormatsOnAFreshConfigurationCreatesTheStoreAndPrintsTheCatalogue)
{
    Outcome run = Korvane({"formats"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 25u);  // header and twenty-four formats
    EXPECT_EQ(lines[0].rfind("ID", lines[0].find_first_not_of(' ')), lines[0].find_first_not_of(' '));
    const char* order[] = {"Audio Video Interleaved (*.AVI)", "Windows Media Video (*.WMV)", "MP4 Video (*.MP4)",
                           "MPEG-1 (*.mpg)", "MPEG-2 Standard (*.mpg)", "MPEG-2 VCD (*.mpg)",
                           "MPEG-2 for DVD (*.mpg)", "Apple Quicktime (*.MOV)", "iPod Movie (*.mp4)",
                           "iPhone Movie (*.mp4)", "Pocket PC Movie (*.wmv)", "Zune Movie (*.wmv)",
                           "Flash Video (*.flv)", "PSP Video (*.mp4)", "3GP Video (*.3gp)",
                           "Shockwave Flash (*.swf)", "Advanced Systems Format (*.ASF)", "YouTube (*.avi)",
                           "Create DVD", "MP4 HD 720p (H.264/AAC)", "MP4 Full HD 1080p (H.264/AAC)",
                           "MP4 4K UHD (H.264/AAC)", "WebM (VP9/Opus)", "WebM HD 720p (VP9/Opus)"};
    for (size_t i = 0; i < std::size(order); ++i)
        EXPECT_NE(lines[i + 1].find(order[i]), std::string::npos) << lines[i + 1];

    // The store now holds the whole catalogue.
    platform::SetRegistryFolder(StoreFolder().string());
    CVORegistry key = CVORegistry::App("Video Settings");
    ASSERT_TRUE(key.IsOpen());
    EXPECT_EQ(key.ReadDword("CurrentFormatID", CVORegistry::NoWriteBack), 1u);
    size_t subkeys = 0;
    std::string name;
    for (bool more = key.FirstSubkey(name); more; more = key.NextSubkey(name))
        ++subkeys;
    EXPECT_EQ(subkeys, 24u);
    CVORegistry dvd(key, "MPEG-2 for DVD (*.mpg)");
    EXPECT_EQ(dvd.ReadString("FrameRate"), "29.97");
    EXPECT_EQ(dvd.ReadDword("AudioCodecID", CVORegistry::NoWriteBack), 86019u);
    EXPECT_EQ(dvd.ReadDword("VideoStandard", CVORegistry::NoWriteBack), 2u);
}

TEST_F(KorvaneCli, TabSeparatedRowsShowTheStoredValues)
{
    // A hand-edited store: another frame rate for Zune and a current id no format has.
    platform::SetRegistryFolder(StoreFolder().string());
    {
        CVORegistry key = CVORegistry::App("Video Settings");
        key.WriteDword("CurrentFormatID", 999);
        CVORegistry zune(key, "Zune Movie (*.wmv)");
        zune.WriteString("FrameRate", "29.90");
        zune.WriteDword("VideoBitRate", 900);
    }

    Outcome run = Korvane({"formats", "--tsv"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("999"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Audio Video Interleaved (*.AVI)"), std::string::npos) << run.err;

    auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 24u);
    for (const auto& l : lines)
        EXPECT_EQ(Fields(l).size(), 12u) << l;
    EXPECT_EQ(lines[0], "1\tAudio Video Interleaved (*.AVI)\tavi\tMSMPEG4V2\t800x600\t2500\t25.00\tMP3\t128000\t44100\tstereo\tavi");
    EXPECT_EQ(lines[6], "17\tMPEG-2 for DVD (*.mpg)\tmpg\tMPEG2VIDEO\t720x480\t8000\t29.97\tAC3\t448000\t48000\tstereo\tdvd-mpeg2");
    EXPECT_EQ(lines[11], "13\tZune Movie (*.wmv)\twmv\tWMV 7\t320x240\t900\t29.97\tWMAV1\t128000\t44100\tstereo\tzune");
    EXPECT_EQ(lines[14], "9\t3GP Video (*.3gp)\t3gp\tH.263\t176x144\t300\t15.00\tAAC\t128000\t44100\tmono\t3gp");
    EXPECT_EQ(lines[22], "26\tWebM (VP9/Opus)\twebm\tVP9\t1920x1080\t6000\t25.00\tOPUS\t128000\t48000\tstereo\twebm");
    EXPECT_EQ(lines[23], "27\tWebM HD 720p (VP9/Opus)\twebm\tVP9\t1280x720\t3000\t25.00\tOPUS\t128000\t48000\tstereo\twebm720");
}

TEST_F(KorvaneCli, VersionHelpAndUsageErrors)
{
    Outcome version = Korvane({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "3.1.2.13\n");

    Outcome help = Korvane({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("formats"), std::string::npos);
    EXPECT_NE(help.out.find("--version"), std::string::npos);

    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"bogus"}, {"formats", "--bogus"}, {"--bogus"}}) {
        Outcome bad = Korvane(args);
        EXPECT_NE(bad.status, 0) << testing::PrintToString(args);
        EXPECT_NE(bad.err, "") << testing::PrintToString(args);
        EXPECT_EQ(bad.out, "") << testing::PrintToString(args);
    }
    // Without a display, no subcommand (or only files) tells how to use the
    // command line instead of opening the window.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"talk.odp"}}) {
        Outcome alone = Korvane(args);
        EXPECT_EQ(alone.status, 2);
        EXPECT_NE(alone.err.find("korvane convert"), std::string::npos) << alone.err;
    }
    // None of these touched the settings store.
    EXPECT_FALSE(fs::exists(StoreFolder() / "user.reg"));
}

// --burn takes a device only after '=' (a bare --burn never swallows the next
// file) and is checked before anything is imported.
TEST_F(KorvaneCli, BurnOptionsAreCheckedBeforeAnyWork)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"convert", "-f", "mp4", "--burn", "talk.pptx"}, "--burn is for the format dvd"},
        {{"convert", "-f", "dvd", "--burn=/dev/sr99", "talk.pptx"}, "/dev/sr99: no such optical drive"},
        {{"convert", "-f", "dvd", "--burn=/no/such/folder/disc.iso", "talk.pptx"}, "cannot be written there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome run = Korvane(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// Options that contradict each other are refused before anything is imported,
// naming both.
TEST_F(KorvaneCli, ContradictingConvertOptionsAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {{"convert", "--narration", "talk.pptx"}, "--narration", "--manual"},
        {{"convert", "--manual", "--no-animations", "talk.pptx"}, "--manual", "--no-animations"},
        {{"convert", "--manual", "--narration", "--ignore-audio", "talk.pptx"}, "--narration", "--ignore-audio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome run = Korvane(c.args);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.first), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.second), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(StoreFolder() / "user.reg"));
}

// The transition time takes what the presentation options take, 1 to 1000
// seconds; a value outside is refused naming the range, before any import.
TEST_F(KorvaneCli, TransitionTimeFromOneToAThousand)
{
    for (const char* refused : {"0", "1001"}) {
        const Outcome run = Korvane({"convert", "--transition", refused, "missing.pptx"});
        EXPECT_NE(run.status, 0) << refused;
        EXPECT_NE(run.err.find("between 1 and 1000 seconds"), std::string::npos) << run.err;
    }
    const Outcome run = Korvane({"convert", "--no-animations", "--transition", "1000", "missing.pptx"});
    EXPECT_EQ(run.err.find("--transition"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("missing.pptx"), std::string::npos) << run.err;
}

// "korvane voices" lists the voices one per line; an unknown voice for
// --speak-notes is refused with that list before anything is imported, and a
// bare --speak-notes never swallows the next file.
TEST_F(KorvaneCli, VoicesAreListedAndAnUnknownVoiceIsRefusedWithTheList)
{
    const Outcome voices = Korvane({"voices"});
    EXPECT_EQ(voices.status, 0) << voices.err;
    EXPECT_NE(voices.out.find("\nde "), std::string::npos) << voices.out;
    EXPECT_NE(voices.out.find("en-us "), std::string::npos) << voices.out;
    EXPECT_GT(std::count(voices.out.begin(), voices.out.end(), '\n'), 50);

    const Outcome unknown = Korvane({"convert", "--speak-notes=no-such-voice", "talk.odp"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown voice 'no-such-voice'; the voices are:\n"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find(voices.out), std::string::npos) << unknown.err;
    EXPECT_EQ(unknown.err.find("Reading"), std::string::npos) << unknown.err;

    // Bare: the file after it is still a file (here one that does not exist).
    const Outcome bare = Korvane({"convert", "--speak-notes", "--subtitles", "--chapters", "missing.odp"});
    EXPECT_NE(bare.status, 0);
    EXPECT_NE(bare.err.find("missing.odp"), std::string::npos) << bare.err;
}
