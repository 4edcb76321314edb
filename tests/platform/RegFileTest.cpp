// The text form of a hive: what is written, what is read back, and which texts
// are refused as not being a hive at all.
#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "platform/RegistryFile.h"

using namespace platform::reg;

namespace {

// Builds REG_SZ data as UTF-16 little-endian units plus a two-byte terminator, e.g. u"ab" gives 61
// 00 62 00 00 00.
std::vector<uint8_t> Sz(std::u16string_view text)
{
    std::vector<uint8_t> data;
    for (char16_t c : text) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// Little-endian: 0xabcd gives cd ab 00 00.
std::vector<uint8_t> Dword(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Looks only under HKEY_CURRENT_USER and returns null for a missing key, so callers can assert
// before dereferencing.
const RegValue* Value(const RegTree& tree, std::vector<std::string> path, std::string_view name)
{
    const RegKey* key = tree.Find("HKEY_CURRENT_USER", path);
    return key ? key->FindValue(name) : nullptr;
}

} // namespace

TEST(RegFile, WritesTheEditorsExportFormat)
{
    RegTree tree;
    // Obtain creates every missing key along the path and returns the last one.
    RegKey& key = tree.Obtain("HKEY_CURRENT_USER", {"software", "Velmora"}, nullptr);
    key.SetValue("Count", REG_DWORD, Dword(0xabcd));
    key.SetValue("Path", REG_SZ, Sz(u"C:\\dir \"x\""));
    key.SetValue("Raw", REG_BINARY, {0x01, 0x02, 0xff});
    key.SetValue("", REG_SZ, Sz(u"default"));
    // Text holding CR LF is not written in quoted form; the expected output shows it as hex(1)
    // with its raw bytes.
    key.SetValue("Lines", REG_SZ, Sz(u"a\r\nb"));
    // A DWORD that is not four bytes long cannot use the dword: form and is written as hex(4).
    key.SetValue("Short", REG_DWORD, {0x01, 0x02});
    key.SetValue("Multi", REG_MULTI_SZ, {'a', 0, 0, 0, 0, 0});
    // A key with no values still gets its own section, as does the parent "software", which has
    // only a subkey.
    tree.Obtain("HKEY_CURRENT_USER", {"software", "Velmora", "Empty"}, nullptr);

    // The expected output shows the header line, CR LF line ends, and a blank line after every
    // section. Parents come before children, and values keep the order in which they were set.
    EXPECT_EQ(WriteRegText(tree),
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\software]\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\software\\Velmora]\r\n"
              "\"Count\"=dword:0000abcd\r\n"
              "\"Path\"=\"C:\\\\dir \\\"x\\\"\"\r\n"
              "\"Raw\"=hex:01,02,ff\r\n"
              "@=\"default\"\r\n"
              "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"
              "\"Short\"=hex(4):01,02\r\n"
              "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\software\\Velmora\\Empty]\r\n"
              "\r\n");
}

TEST(RegFile, EverythingWrittenReadsBackTheSame)
{
    RegTree tree;
    RegKey& key = tree.Obtain("HKEY_CURRENT_USER", {"software", "Größe ÉTÉ", "日本語"}, nullptr);
    std::vector<uint8_t> big(300);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7);
    key.SetValue("Größe \"quoted\" \\ back", REG_SZ, Sz(u"Ünïcødé \\\\server\\share \"q\" 日本"));
    key.SetValue("Big", REG_BINARY, big);
    key.SetValue("Empty binary", REG_BINARY, {});
    key.SetValue("Empty text", REG_SZ, Sz(u""));
    key.SetValue("Max", REG_DWORD, Dword(0xffffffff));
    // REG_SZ data without its two-byte terminator must still read back byte for byte.
    key.SetValue("No terminator", REG_SZ, {'a', 0});
    // A type number outside the known kinds must keep both its type and its data.
    key.SetValue("Odd", 0x20000, {1, 2, 3});
    tree.Obtain("HKEY_LOCAL_MACHINE", {"SOFTWARE", "Other"}, nullptr).SetValue("x", REG_DWORD, Dword(1));

    std::string text = WriteRegText(tree);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\software\\Größe ÉTÉ\\日本語]\r\n"), std::string::npos);
    // Quotes and backslashes are escaped with a backslash in value names and in text alike.
    EXPECT_NE(text.find("\"Größe \\\"quoted\\\" \\\\ back\"=\"Ünïcødé \\\\\\\\server\\\\share \\\"q\\\" 日本\"\r\n"),
              std::string::npos);

    RegParseResult back = ParseRegText(text);
    ASSERT_TRUE(back.ok) << back.error;
    // Writing the parsed tree again must give the same text, which shows that nothing was lost or
    // reordered.
    EXPECT_EQ(WriteRegText(back.tree), text);
    // The path and value name are spelled in a different case here, including É written as é, and
    // the lookup is still expected to find them.
    const RegValue* big2 = Value(back.tree, {"software", "größe été", "日本語"}, "BIG");
    ASSERT_NE(big2, nullptr);
    EXPECT_EQ(big2->type, uint32_t(REG_BINARY));
    EXPECT_EQ(big2->data, big);
    const RegValue* odd = Value(back.tree, {"software", "Größe ÉTÉ", "日本語"}, "Odd");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->type, 0x20000u);
    EXPECT_EQ(odd->data, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(RegFile, ReadsWellFormedFilesOfOtherPrograms)
{
    // Another program's export: other roots, comments, LF line ends, upper-case
    // hex, wrapped lines, a default value, deletions, a key spelled twice.
    std::string text =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "; exported by hand\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Office\\Powerpoint\\Addins\\One]\n"
        "\"LoadBehavior\"=dword:00000003\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Velmora\\Korvane]\n"
        "@=\"root text\"\n"
        "\"Wrapped\"=hex:01,02,\\\n"
        "  0A,0B\n"
        "\"Gone\"=dword:00000001\n"
        "\"Gone\"=-\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\VELMORA\\KORVANE]\n"
        "\"Second\"=dword:00000002\n"
        "[HKEY_CURRENT_USER\\Software\\Old]\n"
        "[-HKEY_CURRENT_USER\\Software\\Old]\n"
        "\"Ignored\"=dword:00000001\n";
    RegParseResult r = ParseRegText(text);
    ASSERT_TRUE(r.ok) << r.error;
    // The root and every path part are given in lower case and still match.
    const RegKey* addin = r.tree.Find("hkey_local_machine", {"software", "microsoft", "office", "powerpoint", "addins", "one"});
    ASSERT_NE(addin, nullptr);
    EXPECT_EQ(addin->FindValue("loadbehavior")->data, Dword(3));
    const RegKey* app = r.tree.Find("HKEY_CURRENT_USER", {"software", "velmora", "korvane"});
    ASSERT_NE(app, nullptr);
    // The second, upper-case section merges into the same key, which keeps the spelling of its
    // first appearance.
    EXPECT_EQ(app->name, "Korvane");
    EXPECT_EQ(app->FindValue("")->data, Sz(u"root text"));
    EXPECT_EQ(app->FindValue("Wrapped")->data, (std::vector<uint8_t>{1, 2, 0x0a, 0x0b}));
    // "Gone"=- removes the value set on the line before it.
    EXPECT_EQ(app->FindValue("Gone"), nullptr);
    EXPECT_EQ(app->FindValue("Second")->data, Dword(2));
    // A [-...] section removes the key; the value line that follows it is accepted but does not
    // recreate the key.
    EXPECT_EQ(r.tree.Find("HKEY_CURRENT_USER", {"Software", "Old"}), nullptr);

    // The registry editor's own encoding (UTF-16LE with mark) and the old header.
    std::u16string wide = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"Ä\"=\"ö\"\r\n";
    // FF FE is the UTF-16LE byte order mark, followed by each unit's low byte and then its high
    // byte.
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : wide) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    RegParseResult fromUtf16 = ParseRegText(utf16);
    ASSERT_TRUE(fromUtf16.ok) << fromUtf16.error;
    // The value named "Ä" is looked up as "ä" and is expected to match.
    EXPECT_EQ(Value(fromUtf16.tree, {"a"}, "ä")->data, Sz(u"ö"));
    // A UTF-8 byte order mark followed by the older REGEDIT4 header must also be accepted.
    RegParseResult old = ParseRegText("\xEF\xBB\xBFREGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"v\"=dword:00000001\r\n");
    ASSERT_TRUE(old.ok) << old.error;
    EXPECT_EQ(Value(old.tree, {"A"}, "v")->data, Dword(1));
}

TEST(RegFile, RefusesTextsThatAreNotWholeHives)
{
    // A valid header and key, so each case below fails only on what it appends.
    const std::string head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"other text", "hello world\n"},
        {"binary", std::string("\x50\x4b\x03\x04\x00\x00\xff\xfe", 8)},
        {"cut inside a dword", head + "\"v\"=dword:0000"},
        {"cut after a whole line but without its line end", head + "\"v\"=dword:00000001"},
        {"cut inside a text", head + "\"v\"=\"abc\r\n"},
        {"cut inside a name", head + "\"va\r\n"},
        {"cut inside wrapped hex", head + "\"v\"=hex:01,02,\\\r\n"},
        {"hex byte cut in half", head + "\"v\"=hex:01,0\r\n"},
        {"trailing comma", head + "\"v\"=hex:01,\r\n"},
        {"value before any key", "Windows Registry Editor Version 5.00\r\n\"v\"=dword:00000001\r\n"},
        {"unknown value kind", head + "\"v\"=qword:1\r\n"},
        {"junk after a text", head + "\"v\"=\"a\" junk\r\n"},
        {"key outside the roots", "Windows Registry Editor Version 5.00\r\n[Software\\A]\r\n"},
        {"empty key name", "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\\\A]\r\n"},
        {"section without bracket", "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\A\r\n"},
        {"malformed UTF-8", head + "\"v\"=\"\xC3\x28\"\r\n"},
        {"NUL inside", head + std::string("\"v\"=\"a\0b\"\r\n", 11)},
        {"odd UTF-16", std::string("\xFF\xFEW\x00i", 5)},
    };
    // Each refusal must set ok to false and also give a non-empty error text.
    for (const Case& c : cases) {
        RegParseResult r = ParseRegText(c.text);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.error.empty()) << c.what;
    }
}
