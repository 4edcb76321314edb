// Per-presentation conversion settings: their stored defaults, the settings
// block in the log, and copying.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "VelmoraLib/include/ConversionSettings.h"
#include "platform/VORegistry.h"
#include "diagnostics/Log.h"
#include "platform/RegistryFile.h"
#include "RegistryTestHelpers.h"

using korvane_test::ScopedRegistryFolder;

namespace {

constexpr const char* kDwordNames[] = {"TimingMode", "RecordNarration", "OverwriteOutputFile", "OverrideTimings",
                                       "LoopAudio", "DisableAnimation", "IgnorePptAudio", "KeepAspectRatio",
                                       "MuteWhileConversion", "LayoutPercent"};

const platform::reg::RegKey* StoredKey(const ScopedRegistryFolder& reg, platform::reg::RegParseResult& parsed)
{
    parsed = platform::reg::ParseRegText(korvane_test::ReadWholeFile(reg.UserHive()));
    EXPECT_TRUE(parsed.ok) << parsed.error;
    return parsed.tree.Find("HKEY_CURRENT_USER", {"software", "Velmora", "Korvane", "Presentation settings"});
}

void ExpectBuiltInDefaults(const CConversionSettings& s)
{
    EXPECT_EQ(s.TimingMode, 0);
    EXPECT_EQ(s.TransitionTime, 6.0);
    EXPECT_EQ(s.RecordNarration, 1);
    EXPECT_EQ(s.OverrideTimings, 0);
    EXPECT_EQ(s.LoopAudio, 1);
    EXPECT_EQ(s.IgnorePptAudio, 0);
    EXPECT_EQ(s.KeepAspectRatio, 1);
    EXPECT_EQ(s.DisableAnimation, 0);
    EXPECT_EQ(s.MuteWhileConversion, 1);
    EXPECT_EQ(s.OverwriteOutputFile, 0);
    EXPECT_EQ(s.LayoutPercent, 100);
    EXPECT_EQ(s.RenderShow, 0);
}

// The log lines from "Presentation settings:" on, without the time prefix.
std::vector<std::string> SettingsBlock(const CConversionSettings& s, const std::string& folder)
{
    std::string log = folder + "/log.txt";
    EXPECT_TRUE(OpenLog(log));
    s.LogSettings();
    CloseLog();
    std::vector<std::string> block;
    for (const std::string& line : korvane_test::ReadLogLines(log)) {
        if (block.empty() && !korvane_test::EndsWith(line, "Presentation settings:"))
            continue;
        size_t start = line.find("Presentation settings:") != std::string::npos ? line.find("Presentation settings:")
                                                                                 : line.find('\t');
        if (start == std::string::npos)
            break;   // the log's own closing line
        block.push_back(line.substr(start));
    }
    return block;
}

} // namespace

TEST(ConversionSettings, EmptyKeyGivesDefaultsAndCreatesTheDwordsOnly)
{
    ScopedRegistryFolder reg;
    CVORegistry::App("Presentation settings").Close();   // the key exists, empty

    CConversionSettings s;
    s.TimingMode = 1;
    s.LayoutPercent = 5;
    s.MusicFiles = {"/music/a.mp3"};
    EXPECT_EQ(s.LoadDefaults(), 1);
    ExpectBuiltInDefaults(s);
    EXPECT_EQ(s.MusicFiles, std::vector<std::string>{"/music/a.mp3"});   // not a stored field

    platform::reg::RegParseResult parsed;
    const platform::reg::RegKey* key = StoredKey(reg, parsed);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->values.size(), 10u);
    EXPECT_EQ(key->FindValue("TransitionTime"), nullptr);
    for (const char* name : kDwordNames)
        EXPECT_NE(key->FindValue(name), nullptr) << name;
    CVORegistry stored = CVORegistry::App("Presentation settings");
    EXPECT_EQ(stored.ReadDword("LayoutPercent", 0), 100u);
    EXPECT_EQ(stored.ReadDword("MuteWhileConversion", 0), 1u);
}

TEST(ConversionSettings, TransitionTimeIsTakenOnlyStrictlyInsideItsRange)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> stored;
        double expected;
    };
    auto raw = [](double d) {
        std::vector<uint8_t> b(8);
        std::memcpy(b.data(), &d, 8);
        return b;
    };
    const Case cases[] = {
        {"0.001 exactly", raw(0.001), 6.0},
        {"1000 exactly (the options sheet's largest)", raw(1000.0), 1000.0},
        {"just above 1000", raw(1000.5), 6.0},
        {"999.5", raw(999.5), 999.5},
        {"just above 0.001", raw(0.0011), 0.0011},
        {"negative", raw(-3.0), 6.0},
        {"not a number", raw(std::numeric_limits<double>::quiet_NaN()), 6.0},
        {"four bytes", {0, 0, 0x80, 0x40}, 6.0},
        {"nine bytes", {0, 0, 0, 0, 0, 0, 0x24, 0x40, 0}, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedRegistryFolder reg;
        CVORegistry::App("Presentation settings").WriteBinary("TransitionTime", c.stored.data(), c.stored.size());
        CConversionSettings s;
        s.TransitionTime = 1.0;
        s.LoadDefaults();
        EXPECT_EQ(s.TransitionTime, c.expected);
        // A rejected time is not written back: the stored bytes stay as they were.
        std::vector<uint8_t> after;
        EXPECT_TRUE(CVORegistry::App("Presentation settings").ReadBinary("TransitionTime", after));
        EXPECT_EQ(after, c.stored);
    }
}

TEST(ConversionSettings, SavedDefaultsLoadBackAndFourByteValuesOfAnyTypeCount)
{
    ScopedRegistryFolder reg;
    CConversionSettings saved;
    saved.TimingMode = 1;
    saved.TransitionTime = 12.25;
    saved.RecordNarration = 0;
    saved.OverrideTimings = 1;
    saved.LoopAudio = 0;
    saved.IgnorePptAudio = 1;
    saved.KeepAspectRatio = 0;
    saved.DisableAnimation = 1;
    saved.MuteWhileConversion = 0;
    saved.OverwriteOutputFile = 1;
    saved.LayoutPercent = 75;
    saved.RenderShow = 1;
    saved.MusicFiles = {"/music/a.mp3"};
    EXPECT_EQ(saved.SaveAsDefaults(), 1);

    platform::reg::RegParseResult parsed;
    const platform::reg::RegKey* key = StoredKey(reg, parsed);
    ASSERT_NE(key, nullptr);
    // No music list; the four of the speaker notes; rendering, not the default.
    EXPECT_EQ(key->values.size(), 16u);
    for (const char* name : kDwordNames)
        EXPECT_EQ(key->FindValue(name)->type, REG_DWORD) << name;
    ASSERT_NE(key->FindValue("RenderShow"), nullptr);
    EXPECT_EQ(key->FindValue("RenderShow")->type, REG_DWORD);
    EXPECT_EQ(key->FindValue("RenderShow")->data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(key->FindValue("TransitionTime")->type, REG_BINARY);
    std::vector<uint8_t> expectedTime(8);
    std::memcpy(expectedTime.data(), &saved.TransitionTime, 8);
    EXPECT_EQ(key->FindValue("TransitionTime")->data, expectedTime);

    // A value stored with another type but 4 bytes long is used as it is.
    uint8_t percent[] = {33, 0, 0, 0};
    CVORegistry::App("Presentation settings").WriteBinary("LayoutPercent", percent, 4);

    CConversionSettings loaded;
    EXPECT_EQ(loaded.LoadDefaults(), 1);
    EXPECT_EQ(loaded.TimingMode, 1);
    EXPECT_EQ(loaded.TransitionTime, 12.25);
    EXPECT_EQ(loaded.RecordNarration, 0);
    EXPECT_EQ(loaded.OverrideTimings, 1);
    EXPECT_EQ(loaded.LoopAudio, 0);
    EXPECT_EQ(loaded.IgnorePptAudio, 1);
    EXPECT_EQ(loaded.KeepAspectRatio, 0);
    EXPECT_EQ(loaded.DisableAnimation, 1);
    EXPECT_EQ(loaded.MuteWhileConversion, 0);
    EXPECT_EQ(loaded.OverwriteOutputFile, 1);
    EXPECT_EQ(loaded.LayoutPercent, 33);
    EXPECT_EQ(loaded.RenderShow, 1);
    EXPECT_TRUE(loaded.MusicFiles.empty());
}

TEST(ConversionSettings, NotesOptionsAreOffWhenStoredByEarlierVersionsAndLoadBackWhenSaved)
{
    ScopedRegistryFolder reg;
    // What an earlier version stored: its own values, none of the notes.
    CConversionSettings earlier;
    earlier.TimingMode = 1;
    earlier.SaveAsDefaults();
    for (const char* name : {"SpeakNotes", "NotesVoice", "NotesSubtitles", "NotesChapters"})
        CVORegistry::App("Presentation settings").DeleteValue(name);
    CConversionSettings loaded;
    loaded.SpeakNotes = loaded.NotesSubtitles = loaded.NotesChapters = 1;
    loaded.NotesVoice = "de";
    loaded.LoadDefaults();
    EXPECT_EQ(loaded.TimingMode, 1);
    EXPECT_EQ(loaded.SpeakNotes, 0);
    EXPECT_EQ(loaded.NotesVoice, "");
    EXPECT_EQ(loaded.NotesSubtitles, 0);
    EXPECT_EQ(loaded.NotesChapters, 0);
    // Loading does not store them.
    platform::reg::RegParseResult parsed;
    const platform::reg::RegKey* key = StoredKey(reg, parsed);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->FindValue("SpeakNotes"), nullptr);
    EXPECT_EQ(key->FindValue("NotesVoice"), nullptr);

    CConversionSettings saved;
    saved.SpeakNotes = 1;
    saved.NotesVoice = "français";
    saved.NotesChapters = 1;
    saved.SaveAsDefaults();
    CConversionSettings back;
    back.LoadDefaults();
    EXPECT_EQ(back.SpeakNotes, 1);
    EXPECT_EQ(back.NotesVoice, "français");
    EXPECT_EQ(back.NotesSubtitles, 0);
    EXPECT_EQ(back.NotesChapters, 1);
    CConversionSettings copy;
    copy = back;
    EXPECT_EQ(copy.NotesVoice, "français");
    EXPECT_EQ(copy.NotesChapters, 1);
}

// Recording or rendering the show is kept only where it is not the built-in
// default: absent (also where an earlier version stored the settings), it is
// the default, so a change of the default reaches whoever did not choose.
TEST(ConversionSettings, RenderShowIsStoredOnlyWhereItIsNotTheDefault)
{
    ScopedRegistryFolder reg;
    const int32_t builtIn = CConversionSettings().RenderShow;
    const int32_t other = builtIn ? 0 : 1;
    auto stored = [&reg] {
        platform::reg::RegParseResult parsed;
        const platform::reg::RegKey* key = StoredKey(reg, parsed);
        return key && key->FindValue("RenderShow");
    };
    CConversionSettings earlier;
    earlier.TimingMode = 1;
    earlier.SaveAsDefaults();
    EXPECT_FALSE(stored());
    CConversionSettings loaded;
    loaded.RenderShow = other;
    loaded.LoadDefaults();
    EXPECT_EQ(loaded.TimingMode, 1);
    EXPECT_EQ(loaded.RenderShow, builtIn);
    EXPECT_FALSE(stored()) << "loading does not store it";

    CConversionSettings chosen;
    chosen.RenderShow = other;
    chosen.SaveAsDefaults();
    ASSERT_TRUE(stored());
    CConversionSettings back;
    back.LoadDefaults();
    EXPECT_EQ(back.RenderShow, other);
    // Chosen back to the default: the stored choice goes.
    back.RenderShow = builtIn;
    back.SaveAsDefaults();
    EXPECT_FALSE(stored());
    loaded.RenderShow = other;
    loaded.LoadDefaults();
    EXPECT_EQ(loaded.RenderShow, builtIn);
}

TEST(ConversionSettings, LogBlockFollowsModeAndMusicList)
{
    ScopedRegistryFolder reg;
    CConversionSettings automatic;
    EXPECT_EQ(SettingsBlock(automatic, reg.folder),
              (std::vector<std::string>{"Presentation settings:", "\tMode: Automatic", "\tOverwrite output file: NO",
                                        "\tLoop audio playlist: YES", "\tDisable animations: NO",
                                        "\tDefault transition time: 6.00 sec",
                                        "\tOverride default transition time: NO", "\tMute during conversion: YES",
                                        "\tKeep aspect ratio: YES", "\tIgnore powerpoint audio: NO",
                                        "\tLayout percent: 100%"}));

    CConversionSettings manual;
    manual.TimingMode = 1;
    manual.RecordNarration = 0;
    manual.OverwriteOutputFile = 2;          // flags count as set when non-zero
    manual.TransitionTime = 2.345;
    manual.RenderShow = 1;                   // not for a show presented by hand
    manual.MusicFiles = {"/home/u/Musik/Über.mp3", "/b.wav"};
    EXPECT_EQ(SettingsBlock(manual, reg.folder),
              (std::vector<std::string>{"Presentation settings:", "\tMode: Manual", "\tRecord Narration: NO",
                                        "\tOverwrite output file: YES", "\tLoop audio playlist: YES",
                                        "\tDisable animations: NO", "\tDefault transition time: 2.35 sec",
                                        "\tOverride default transition time: NO", "\tMute during conversion: YES",
                                        "\tKeep aspect ratio: YES", "\tIgnore powerpoint audio: NO",
                                        "\tLayout percent: 100%", "\t Background audio playlist:",
                                        "\tMusic File 1: '/home/u/Musik/Über.mp3'", "\tMusic File 2: '/b.wav'"}));

    CConversionSettings rendered;
    rendered.RenderShow = 1;
    const std::vector<std::string> block = SettingsBlock(rendered, reg.folder);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.back(), "\tRender the slide show: YES");
    EXPECT_EQ(block.size(), 12u);
}

TEST(ConversionSettings, CopyReplacesEveryFieldAndTheMusicList)
{
    CConversionSettings source;
    source.TimingMode = 1;
    source.TransitionTime = 3.5;
    source.LayoutPercent = 80;
    source.DisableAnimation = 1;
    source.RenderShow = 1;
    source.MusicFiles = {"/x.mp3"};
    CConversionSettings target;
    target.MusicFiles = {"/a.mp3", "/b.mp3"};
    target.KeepAspectRatio = 0;

    target = source;
    EXPECT_EQ(target.MusicFiles, std::vector<std::string>{"/x.mp3"});
    EXPECT_EQ(target.TimingMode, 1);
    EXPECT_EQ(target.TransitionTime, 3.5);
    EXPECT_EQ(target.LayoutPercent, 80);
    EXPECT_EQ(target.DisableAnimation, 1);
    EXPECT_EQ(target.RenderShow, 1);
    EXPECT_EQ(target.KeepAspectRatio, 1);

    CConversionSettings& alias = target;
    target = alias;
    EXPECT_EQ(target.MusicFiles, std::vector<std::string>{"/x.mp3"});
    EXPECT_EQ(target.TransitionTime, 3.5);
}
