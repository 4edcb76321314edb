// The settings store on disk, through CVORegistry and the key API: values and
// their types, names without regard to case, enumeration, where the hives live,
// damaged files, concurrent processes and folders that cannot be written.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VelmoraLib/include/ConversionSettings.h"
#include "platform/VORegistry.h"
#include "diagnostics/Log.h"
#include "platform/RegistryFile.h"
#include "platform/StrFormat.h"
#include "RegistryTestHelpers.h"

using korvane_test::ReadWholeFile;
using korvane_test::ScopedRegistryFolder;

namespace {

// Every hive file starts with this header. Tests put it in front of hives they write by hand and
// check that saved files begin with it.
constexpr char kHead[] = "Windows Registry Editor Version 5.00\r\n\r\n";

// Runs body in a child process; its gtest failures are printed there and make
// the child fail.
template <typename Body>
void RunInChild(Body body)
{
    // fork copies the whole test process. The child runs body and leaves through _exit, which
    // skips the parent's exit handlers and gtest's end-of-run output, so it reports only through
    // its exit status.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        body();
        // HasFailure also counts an ASSERT that returned early from body.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // The parent blocks until this child ends. A nonzero exit or a death by signal both count as a
    // failure.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
}

// Returns a value's raw bytes and its type through the key API. A failed query is reported with
// the value's name.
std::vector<uint8_t> Query(HKEY key, const char* name, uint32_t* type = nullptr)
{
    std::vector<uint8_t> data;
    EXPECT_EQ(RegQueryValueEx(key, name, type, &data), ERROR_SUCCESS) << name;
    return data;
}

// Files the store set aside, found by the ".damaged-" part of their names.
std::vector<std::string> DamagedFiles(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().find(".damaged-") != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

// "user.reg.damaged-YYYYMMDD-HHMMSS", optionally with "-<n>".
bool IsSetAsideName(const std::string& name)
{
    // The prefix is 17 characters and the stamp is the 15 after it: 8 digits, a dash at index 8,
    // then 6 digits. A counter after the stamp is not checked.
    const std::string prefix = "user.reg.damaged-";
    if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 15)
        return false;
    std::string stamp = name.substr(prefix.size(), 15);
    for (size_t i = 0; i < stamp.size(); ++i)
        if (i == 8 ? stamp[i] != '-' : !std::isdigit(static_cast<unsigned char>(stamp[i])))
            return false;
    return true;
}

} // namespace

TEST(RegistryStore, ReadDwordTakesAnyFourByteValueAndWritesDefaultsBack)
{
    ScopedRegistryFolder reg;
    {
        // The writes happen in their own scope, so this handle is closed before the cache is
        // dropped.
        CVORegistry key = CVORegistry::App("Test");
        key.WriteDword("Dword", 7);
        uint8_t four[] = {0x34, 0x12, 0, 0};
        key.WriteBinary("Binary4", four, 4);
        key.WriteString("Text1", "a");                 // "a" + terminator in UTF-16: 4 bytes
        double eight = 1.5;
        key.WriteBinary("Binary8", &eight, 8);
        key.WriteBinary("Binary2", four, 2);
        key.WriteString("Long", "long text");
    }
    // Forget the hives held in memory, so the reads below parse what reached the file.
    platform::reg::DropHiveCache();
    CVORegistry key = CVORegistry::App("Test");
    struct Case {
        const char* name;
        uint32_t def;
        uint32_t expected;
        bool storedAfter;
        uint32_t typeAfter;
    } cases[] = {
        {"Dword", 1, 7, true, REG_DWORD},
        {"BINARY4", 1, 0x1234, true, REG_BINARY},       // name case does not matter; type kept
        {"Text1", 1, 0x61, true, REG_SZ},
        {"Binary8", 9, 9, true, REG_DWORD},            // too long: the default replaces it
        {"Binary2", 9, 9, true, REG_DWORD},            // too short: likewise
        {"Long", 5, 5, true, REG_DWORD},
        {"Missing", 3, 3, true, REG_DWORD},            // created with the default
        {"MissingNoWriteBack", 0xDEF0, 0xDEF0, false, 0},
    };
    // Any four-byte value reads as a little-endian number: bytes 34 12 00 00 give 0x1234, and the
    // UTF-16 "a" (61 00 00 00) gives 0x61. "Long" is 20 bytes (nine UTF-16 units plus a
    // terminator), so, as with the 8- and 2-byte values, the default comes back.
    for (const Case& c : cases)
        EXPECT_EQ(key.ReadDword(c.name, c.def), c.expected) << c.name;
    // The test expects the write-back of defaults to be deferred. Flushing stores them, each as a
    // four-byte REG_DWORD, where the queries below can see them.
    key.Flush();
    for (const Case& c : cases) {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        LSTATUS status = RegQueryValueEx(key.GetKey(), c.name, &type, &data);
        EXPECT_EQ(status == ERROR_SUCCESS, c.storedAfter) << c.name;
        if (c.storedAfter) {
            EXPECT_EQ(type, c.typeAfter) << c.name;
            EXPECT_EQ(data.size(), 4u) << c.name;
        }
    }

    // A default read back is stored later, but never over a value that another
    // writer stored in between.
    EXPECT_EQ(key.ReadDword("Raced", 1), 1u);
    // A second handle writes 5 after the first handle read the default 1 but before it closes.
    // Closing must not store the pending 1 over it.
    CVORegistry::App("Test").WriteDword("Raced", 5);
    key.Close();
    EXPECT_EQ(CVORegistry::App("Test").ReadDword("Raced", 1), 5u);
}

TEST(RegistryStore, StringsBinaryAndTypesSurviveTheFile)
{
    ScopedRegistryFolder reg;
    {
        // Non-ASCII letters in the key name check that case is ignored beyond ASCII as well.
        CVORegistry key = CVORegistry::App("Größe");
        EXPECT_TRUE(key.WasCreated());
        // Quotes, a backslash and non-ASCII letters in the name and the data exercise the file's
        // escaping.
        EXPECT_TRUE(key.WriteString("Ordner \"ä\"", "/home/jürgen/Vidéos \\ \"x\""));
        uint8_t bytes[] = {0, 1, 2, 0xfe, 0xff};
        EXPECT_TRUE(key.WriteBinary("Bytes", bytes, sizeof bytes));
        EXPECT_EQ(key.ReadString("Default text", "C:\\temp"), "C:\\temp");
        // A read without a default returns an empty string and stores nothing. The read with a
        // default stores that default, as the checks after the reload show.
        EXPECT_EQ(key.ReadString("No default"), "");
    }
    platform::reg::DropHiveCache();   // everything below comes from the file
    // A differently cased name opens the same key, so opening it again reports nothing created.
    CVORegistry key = CVORegistry::App("GRÖßE");
    EXPECT_FALSE(CVORegistry::App("größe").WasCreated());
    EXPECT_EQ(key.ReadString("ORDNER \"Ä\""), "/home/jürgen/Vidéos \\ \"x\"");
    uint32_t type = 0;
    std::vector<uint8_t> sz = Query(key.GetKey(), "Ordner \"ä\"", &type);
    EXPECT_EQ(type, REG_SZ);
    // Stored as UTF-16 with a terminator: 25 code units plus 1, times 2, gives 52 bytes.
    EXPECT_EQ(sz.size(), (std::u16string(u"/home/jürgen/Vidéos \\ \"x\"").size() + 1) * 2);
    std::vector<uint8_t> out;
    EXPECT_TRUE(key.ReadBinary("bytes", out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 2, 0xfe, 0xff}));
    EXPECT_EQ(key.ReadString("Default text"), "C:\\temp");
    std::vector<uint8_t> none;
    EXPECT_EQ(RegQueryValueEx(key.GetKey(), "No default", nullptr, &none), ERROR_FILE_NOT_FOUND);
    // Deletion matches the name without regard to case. The second attempt fails because the value
    // is gone.
    EXPECT_TRUE(key.DeleteValue("BYTES"));
    EXPECT_FALSE(key.DeleteValue("Bytes"));
    EXPECT_FALSE(key.ReadBinary("Bytes", out));

    std::string text = ReadWholeFile(reg.UserHive());
    EXPECT_EQ(text.rfind(kHead, 0), 0u);
    // The key path appears as App wrote it. Each quote is escaped as \" and each backslash as \\,
    // and lines end in CRLF.
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\software\\Velmora\\Korvane\\Größe]\r\n"
                        "\"Ordner \\\"ä\\\"\"=\"/home/jürgen/Vidéos \\\\ \\\"x\\\"\"\r\n"),
              std::string::npos)
        << text;
}

TEST(RegistryStore, KeysOpenCreateAndEnumerateInAStableOrder)
{
    ScopedRegistryFolder reg;
    // Opening a key that does not exist fails without creating it.
    EXPECT_FALSE(CVORegistry::OpenExisting(HKEY_CURRENT_USER, "software\\Velmora").IsOpen());
    EXPECT_FALSE(std::filesystem::exists(reg.UserHive()));   // looking does not create

    CVORegistry app = CVORegistry::App();
    for (const char* name : {"b", "A", "c", "Video Settings"})
        EXPECT_TRUE(CVORegistry(app, name).IsOpen());
    EXPECT_TRUE(CVORegistry(app, "a").IsOpen());              // the same key as "A"
    EXPECT_TRUE(CVORegistry::OpenExisting(HKEY_CURRENT_USER, "SOFTWARE\\velmora\\KORVANE\\video settings\\").IsOpen());

    std::vector<std::string> names;
    std::string name = "x";
    // Subkeys come back sorted without regard to case, each with the case it was created with.
    // Opening "a" added no new key. When the list is done, the name is set to empty.
    for (bool more = app.FirstSubkey(name); more; more = app.NextSubkey(name))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c", "Video Settings"}));
    EXPECT_EQ(name, "");
    ASSERT_TRUE(app.FirstSubkey(name));                       // starts over
    EXPECT_EQ(name, "A");
    CVORegistry(app, "B\\deep").WriteDword("v", 1);
    // The delete matches "B" to "b" and removes it together with its subkey "deep". A second
    // delete finds nothing.
    EXPECT_EQ(RegDeleteTree(app.GetKey(), "B"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(app.GetKey(), "b"), ERROR_FILE_NOT_FOUND);
    // With "b" gone, the second subkey is "c".
    ASSERT_TRUE(app.FirstSubkey(name) && app.NextSubkey(name));
    EXPECT_EQ(name, "c");

    // Paths the registry refuses, and the null key.
    EXPECT_FALSE(CVORegistry(HKEY_CURRENT_USER, "\\software").IsOpen());
    // A name holding an invalid byte sequence is refused, as is a 256-character name on the next
    // line.
    EXPECT_FALSE(CVORegistry(HKEY_CURRENT_USER, "bad\xC3\x28name").IsOpen());
    EXPECT_FALSE(CVORegistry(HKEY_CURRENT_USER, std::string(256, 'k')).IsOpen());
    EXPECT_FALSE(app.WriteString("line\nbreak", "x"));
    // A default-constructed CVORegistry holds no key: reads return the caller's default, and
    // writes and enumeration fail.
    CVORegistry null;
    EXPECT_FALSE(CVORegistry(null, "child").IsOpen());
    EXPECT_EQ(null.ReadDword("x", 4), 4u);
    EXPECT_EQ(null.ReadString("x", "d"), "d");
    EXPECT_FALSE(null.WriteString("x", "y"));
    EXPECT_FALSE(null.FirstSubkey(name));

    // The machine hive is a file of its own.
    CVORegistry addins(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Office\\Powerpoint\\Addins\\One");
    // Reading the missing value stores the default in the machine hive as eight hex digits.
    EXPECT_EQ(addins.ReadDword("LoadBehavior", 0xFFFFFFFF), 0xFFFFFFFFu);
    addins.Close();
    EXPECT_NE(ReadWholeFile(reg.MachineHive()).find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Office\\Powerpoint\\Addins\\One]\r\n"
                                                     "\"LoadBehavior\"=dword:ffffffff\r\n"),
              std::string::npos);
    EXPECT_EQ(ReadWholeFile(reg.UserHive()).find("Addins"), std::string::npos);
}

TEST(RegistryStore, HivesFollowTheEnvironmentAtEveryOpen)
{
    ScopedRegistryFolder scratch;
    // With no fixed folder, each open finds the hive location from the environment again.
    platform::SetRegistryFolder({});
    std::string oldXdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";

    setenv("XDG_CONFIG_HOME", (scratch.folder + "/one").c_str(), 1);
    CVORegistry::App().WriteDword("Where", 1);
    setenv("XDG_CONFIG_HOME", (scratch.folder + "/two").c_str(), 1);
    CVORegistry::App().WriteDword("Where", 2);
    // A relative XDG_CONFIG_HOME is ignored, so HOME/.config is used instead.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);        // only absolute paths count
    setenv("HOME", (scratch.folder + "/home").c_str(), 1);
    CVORegistry::App().WriteDword("Where", 3);

    // The environment is put back before checking, so later tests see the original values.
    if (oldXdg.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
    setenv("HOME", oldHome.c_str(), 1);

    int n = 1;
    // n runs from 1 to 3 and pairs each folder with its write, e.g. "Where"=dword:00000001 must be
    // in /one.
    for (const char* sub : {"/one", "/two", "/home/.config"}) {
        std::string text = ReadWholeFile(scratch.folder + sub + "/velmora/korvane/user.reg");
        EXPECT_NE(text.find(StrFormat("\"Where\"=dword:%08x", n++)), std::string::npos) << sub;
    }
}

TEST(RegistryStore, ChangesByOthersAreSeenAndTheirKeysKept)
{
    ScopedRegistryFolder reg;
    CVORegistry key = CVORegistry::App("Settings");
    key.WriteDword("Value", 1);
    EXPECT_EQ(key.ReadDword("Value", 0), 1u);

    // Another program rewrites the file, with a root of its own.
    reg.WriteUserHive(std::string(kHead) +
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Foreign]\r\n\"Keep\"=\"me\"\r\n\r\n"
                      "[HKEY_CURRENT_USER\\software\\Velmora\\Korvane\\Settings]\r\n"
                      "\"Value\"=dword:00000002\r\n\"Extra\"=dword:00000005\r\n");
    // The open handle sees the other program's value without being reopened.
    EXPECT_EQ(key.ReadDword("Value", 0), 2u);
    // The write merges into the rewritten file, so the foreign HKLM section and "Extra" survive
    // it.
    key.WriteDword("Value", 3);

    auto parsed = platform::reg::ParseRegText(ReadWholeFile(reg.UserHive()));
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const auto* foreign = parsed.tree.Find("HKEY_LOCAL_MACHINE", {"SOFTWARE", "Foreign"});
    ASSERT_NE(foreign, nullptr);
    EXPECT_NE(foreign->FindValue("Keep"), nullptr);
    EXPECT_EQ(key.ReadDword("Extra", 0), 5u);
    EXPECT_EQ(key.ReadDword("Value", 0), 3u);
}

TEST(RegistryStore, DamagedFilesAreSetAsideAndLogged)
{
    const std::string valid = std::string(kHead) +
                              "[HKEY_CURRENT_USER\\software\\Velmora\\Korvane\\Presentation settings]\r\n"
                              "\"TimingMode\"=dword:00000001\r\n"
                              "\"LayoutPercent\"=dword:00000050\r\n";
    // Cutting 12 bytes off the valid hive removes d:00000050 and the CRLF, leaving the last line
    // as "LayoutPercent"=dwor.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut in the middle", valid.substr(0, valid.size() - 12)},
        {"garbage", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"},
        {"another format", "[Settings]\nTimingMode=1\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder and its own log.
        ScopedRegistryFolder reg;
        std::string log = reg.folder + "/log.txt";
        ASSERT_TRUE(OpenLog(log));
        reg.WriteUserHive(c.text);

        CConversionSettings settings;
        // A non-default value shows that LoadDefaults replaced it.
        settings.TimingMode = 7;
        EXPECT_EQ(settings.LoadDefaults(), 1);
        EXPECT_EQ(settings.TimingMode, 0);                    // defaults, not the damaged values
        EXPECT_EQ(settings.LayoutPercent, 100);
        // The log is closed before it is read back.
        CloseLog();

        std::vector<std::string> aside = DamagedFiles(reg.folder);
        // Exactly one file was set aside, holding the damaged bytes unchanged.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(IsSetAsideName(aside[0])) << aside[0];
        EXPECT_EQ(ReadWholeFile(reg.folder + "/" + aside[0]), c.text);

        bool logged = false;
        // The log line must name both the damaged hive and the name it was set aside under.
        for (const std::string& line : korvane_test::ReadLogLines(log))
            logged |= line.find("user.reg' is damaged") != std::string::npos && line.find(aside[0]) != std::string::npos;
        EXPECT_TRUE(logged);

        // The next writes started a fresh file with the defaults.
        auto fresh = platform::reg::ParseRegText(ReadWholeFile(reg.UserHive()));
        ASSERT_TRUE(fresh.ok) << fresh.error;
        const auto* key = fresh.tree.Find("HKEY_CURRENT_USER", {"software", "Velmora", "Korvane", "Presentation settings"});
        ASSERT_NE(key, nullptr);
        // The fresh file holds ten settings values, with TimingMode stored as four zero bytes.
        EXPECT_EQ(key->values.size(), 10u);
        EXPECT_EQ(key->FindValue("TimingMode")->data, (std::vector<uint8_t>{0, 0, 0, 0}));
    }
}

TEST(RegistryStore, TwoProcessesWritingAtOnceLoseNothing)
{
    ScopedRegistryFolder reg;
    // Each process writes 500 values under names of its own, from p0_000 to p1_499, so no two
    // writes share a name.
    constexpr int kValues = 500;
    pid_t children[2];
    for (int who = 0; who < 2; ++who) {
        children[who] = fork();
        ASSERT_GE(children[who], 0);
        if (children[who] == 0) {
            CVORegistry key = CVORegistry::App("Race");
            int failures = 0;
            for (int i = 0; i < kValues; ++i)
                failures += !key.WriteBinary(StrFormat("p%d_%03d", who, i), &i, sizeof i);
            _exit(failures == 0 && key.IsOpen() ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CVORegistry key = CVORegistry::App("Race");
    int missing = 0;
    for (int who = 0; who < 2; ++who)
        for (int i = 0; i < kValues; ++i)
            missing += key.ReadDword(StrFormat("p%d_%03d", who, i), CVORegistry::NoWriteBack) != static_cast<uint32_t>(i);
    EXPECT_EQ(missing, 0);
    // Neither process may have found the other's rewrite damaged.
    EXPECT_TRUE(DamagedFiles(reg.folder).empty());
}

TEST(RegistryStore, AKillInMidWriteNeverLeavesATornHive)
{
    ScopedRegistryFolder reg;
    CVORegistry::App("Kill").WriteDword("Start", 1);
    for (int round = 0; round < 5; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CVORegistry key = CVORegistry::App("Kill");
            // The child writes until it is killed, cycling through 50 names with strings of 0 to
            // 199 characters, so the file's size keeps changing.
            for (int i = 0;; ++i)
                key.WriteString(StrFormat("v%d", i % 50), std::string(static_cast<size_t>(i % 200), 'x'));
        }
        // The waits are 30, 47, 64, 81 and 98 ms, so the kills land at different points of a
        // write.
        usleep(30000 + round * 17000);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        auto parsed = platform::reg::ParseRegText(ReadWholeFile(reg.UserHive()));
        // After each kill, the hive on disk must still parse as a whole.
        ASSERT_TRUE(parsed.ok) << "round " << round << ": " << parsed.error;
    }
    EXPECT_TRUE(DamagedFiles(reg.folder).empty());
    EXPECT_EQ(CVORegistry::App("Kill").ReadDword("Start", 0), 1u);
}

TEST(RegistryStore, ReadOnlyFolderKeepsTheProgramGoing)
{
    ScopedRegistryFolder reg;
    {
        CVORegistry key = CVORegistry::App("Presentation settings");
        key.WriteDword("LayoutPercent", 42);
        key.WriteString("Name", "kept");
    }
    std::string before = ReadWholeFile(reg.UserHive());
    // The check runs in a child, so dropping to another user affects only that process.
    RunInChild([&] {
        // Root may write anywhere: the child gives up its rights first.
        if (geteuid() == 0) {
            // Root ignores permission bits, so the child instead becomes a user that does not own
            // the folder.
            chmod(reg.folder.c_str(), 0755);
            chmod(reg.UserHive().c_str(), 0644);
            // The group must change first, because after the user id is given up the group can no
            // longer be changed.
            ASSERT_EQ(setgid(65534), 0);
            ASSERT_EQ(setuid(65534), 0);
        } else {
            chmod(reg.folder.c_str(), 0555);
        }
        platform::reg::DropHiveCache();
        CVORegistry key = CVORegistry::App("Presentation settings");
        ASSERT_TRUE(key.IsOpen());                                // exists: nothing to write
        EXPECT_EQ(key.ReadDword("LayoutPercent", 100), 42u);
        EXPECT_EQ(key.ReadDword("Missing", 9), 9u);               // write-back fails quietly
        EXPECT_EQ(key.ReadString("Name", "x"), "kept");
        EXPECT_FALSE(key.WriteString("Name", "changed"));
        EXPECT_EQ(key.ReadString("Name"), "kept");
        EXPECT_FALSE(CVORegistry::App("New key").IsOpen());       // cannot be created

        CConversionSettings settings;
        // LoadDefaults picks up the stored 42 and uses defaults for the rest. SaveAsDefaults still
        // reports 1, though the file stays unchanged.
        EXPECT_EQ(settings.LoadDefaults(), 1);
        EXPECT_EQ(settings.LayoutPercent, 42);
        EXPECT_EQ(settings.TransitionTime, 6.0);
        EXPECT_EQ(settings.SaveAsDefaults(), 1);
    });
    // Write rights come back so the file can be read and the folder removed.
    chmod(reg.folder.c_str(), 0700);
    EXPECT_EQ(ReadWholeFile(reg.UserHive()), before);
    EXPECT_TRUE(DamagedFiles(reg.folder).empty());
}

TEST(RegistryStore, FolderThatCannotBeMadeGivesDefaults)
{
    ScopedRegistryFolder reg;
    // A regular file sits where the registry folder's path needs a directory, so that folder
    // cannot be created.
    korvane_test::WriteWholeFile(reg.folder + "/file", "not a folder");
    platform::SetRegistryFolder(reg.folder + "/file/korvane");
    CVORegistry key = CVORegistry::App("Presentation settings");
    EXPECT_FALSE(key.IsOpen());
    // The key that failed to open returns the caller's default.
    EXPECT_EQ(key.ReadDword("TimingMode", 0), 0u);
    CConversionSettings settings;
    EXPECT_EQ(settings.LoadDefaults(), 1);
    EXPECT_EQ(settings.LayoutPercent, 100);
}
