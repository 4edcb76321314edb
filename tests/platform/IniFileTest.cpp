#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/IniFile.h"

using namespace platform;
namespace fs = std::filesystem;

TEST(IniFile, ReadsWithProfileSemantics)
{
    CIniFile ini;
    ini.Parse("; hook output\r\n"
              "top=ignored before any section\r\n"
              "[Sections]\r\n"
              "Count = 3 \r\n"
              "  [ Section 0 ]  \r\n"
              "PATH=  \"/tmp/a b.wav\"  \r\n"
              "path=/second/key/ignored\r\n"
              "Quoted='x'\r\n"
              "Half=\"x\r\n"
              "Empty=\r\n"
              "NoEquals\r\n"
              "[section 0]\r\n"
              "Extra=later duplicate section is ignored\r\n");
    EXPECT_EQ(ini.GetInt("sections", "COUNT", 0), 3);
    EXPECT_EQ(ini.GetString("Section 0", "Path", "-"), "/tmp/a b.wav");
    EXPECT_EQ(ini.GetString("Section 0", "Quoted", "-"), "x");
    EXPECT_EQ(ini.GetString("Section 0", "Half", "-"), "\"x");
    EXPECT_EQ(ini.GetString("Section 0", "Empty", "-"), "");
    EXPECT_EQ(ini.GetString("Section 0", "NoEquals", "-"), "");
    EXPECT_EQ(ini.GetString("Section 0", "Extra", "-"), "-");
    EXPECT_EQ(ini.GetString("Missing", "Path", "dflt"), "dflt");
    EXPECT_EQ(ini.GetString("", "top", "-"), "-");
    EXPECT_EQ(ini.GetInt("Section 0", "Empty", 7), 7); // empty value takes the default
    EXPECT_EQ(ini.GetInt("Section 0", "Absent", -4), -4);
}

TEST(IniFile, ParsesIntegersLikeTheSystem)
{
    struct Case { const char* text; int32_t value; };
    const Case cases[] = {
        {"42", 42},          {"  -17", -17},      {"+8", 8},
        {"12abc", 12},       {"abc", 0},          {"-", 0},
        {"0x1F", 31},        {"0b101", 5},        {"0o17", 15},
        {"08", 8},           {"2147483647", 2147483647},
        {"4294967295", -1},  {"4294967296", 0},   // taken modulo 2^32
        {"99999999999999999999999", static_cast<int32_t>(0xF67FFFFFu)},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseProfileInt(c.text), c.value) << c.text;
}

TEST(IniFile, WritesInPlaceAndKeepsEverythingElse)
{
    CIniFile ini;
    ini.Parse("; keep me\n[Menu]\nTitle=Old\n\n[Other]\nA=1\n");
    ini.SetString("menu", "TITLE", "New");   // replaced where it stands, spelling kept
    ini.SetInt("Menu", "Buttons", 3);       // appended to its section, before the blank line
    ini.SetString("Added", "Key", "v");     // new section at the end
    EXPECT_EQ(ini.Text(), "; keep me\n[Menu]\nTitle=New\nButtons=3\n\n[Other]\nA=1\n\n[Added]\nKey=v\n");
    ini.DeleteKey("Other", "a");
    ini.DeleteSection("MENU");
    EXPECT_EQ(ini.Text(), "; keep me\n[Other]\n\n[Added]\nKey=v\n");
}

TEST(IniFile, FileRoundTripAndEncodings)
{
    fs::path dir = fs::temp_directory_path() / ("korvane_ini_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string path = (dir / "menu.ini").string();

    EXPECT_EQ(ReadProfileInt("A", "B", 5, path), 5); // missing file: defaults
    ASSERT_TRUE(WriteProfileString("Menu", "Title", "Präsentation", path));
    ASSERT_TRUE(WriteProfileString("Menu", "Count", "2", path));
    EXPECT_EQ(ReadProfileString("Menu", "Title", "", path), "Präsentation");
    EXPECT_EQ(ReadProfileInt("Menu", "Count", 0, path), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1); // no temp left

    // UTF-16LE with byte-order mark, as Windows tools write it.
    {
        std::ofstream out(path, std::ios::binary);
        const char16_t text[] = u"[S]\r\nK=\u00e9t\u00e9\r\n";
        out.put('\xFF').put('\xFE');
        for (char16_t c : std::u16string_view(text))
            out.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
    }
    EXPECT_EQ(ReadProfileString("S", "K", "", path), "été");
    // UTF-8 byte-order mark before the first section.
    { std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF[S]\nK=1\n"; }
    EXPECT_EQ(ReadProfileInt("S", "K", 0, path), 1);
    fs::remove_all(dir);
}
