#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RecordsTestSupport.h"
#include "VelmoraLib/include/PPTInfo.h"
#include "VelmoraLib/include/Playlist.h"

using records_test::ReadBytes;
using records_test::TempFolder;
using records_test::WriteBytes;

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// The header of one UTF-16 entry of the given length.
std::string Utf16Header(size_t length)
{
    std::string h = Bytes({0xFF, 0xFE, 0xFF});
    if (length <= 254) {
        h += static_cast<char>(length);
    } else if (length <= 0xFFFD) {
        h += Bytes({0xFF, static_cast<int>(length & 0xFF), static_cast<int>(length >> 8)});
    } else {
        h += Bytes({0xFF, 0xFF, 0xFF});
        for (int i = 0; i < 4; ++i)
            h += static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    return h;
}

std::string Utf16Units(const std::string& ascii)
{
    std::string s;
    for (char c : ascii) {
        s += c;
        s += '\0';
    }
    return s;
}

void FillList(CPPTInfoArray& list, const std::vector<std::string>& paths)
{
    for (const auto& p : paths) {
        auto info = std::make_unique<CPPTInfo>();
        info->Path = p;
        list.Add(std::move(info));
    }
}

} // namespace

TEST(PlaylistLayout, CountAndLengthForms)
{
    const std::string p254 = "/" + std::string(253, 'a');
    const std::string p300 = "/" + std::string(299, 'b');
    const std::string p65533 = "/" + std::string(65532, 'c');
    const std::string p65534 = "/" + std::string(65533, 'd');

    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"empty", {}, Bytes({0, 0})},
        {"one short path", {"/a.odp"}, Bytes({1, 0}) + Utf16Header(6) + Utf16Units("/a.odp")},
        {"254 units, one-byte length", {p254}, Bytes({1, 0, 0xFF, 0xFE, 0xFF, 0xFE}) + Utf16Units(p254)},
        {"300 units, 0xFF + 16-bit length", {p300}, Bytes({1, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}) + Utf16Units(p300)},
        {"65533 units, still 16-bit", {p65533}, Bytes({1, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}) + Utf16Units(p65533)},
        {"65534 units, 32-bit length",
         {p65534},
         Bytes({1, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0}) + Utf16Units(p65534)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodePlaylist(c.paths), c.expected);
        std::vector<std::string> back;
        ASSERT_EQ(DecodePlaylist(c.expected, back), PlaylistStatus::Ok);
        EXPECT_EQ(back, c.paths);
    }
}

TEST(PlaylistLayout, EntryCountForms)
{
    std::vector<std::string> three00(300), many(65535);
    for (size_t i = 0; i < three00.size(); ++i)
        three00[i] = "/p/" + std::to_string(i) + ".pptx";
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = std::to_string(i);

    std::string bytes = EncodePlaylist(three00);
    EXPECT_EQ(bytes.substr(0, 2), Bytes({0x2C, 0x01}));
    EXPECT_EQ(bytes.substr(2, 4), Utf16Header(9));  // "/p/0.pptx"
    std::vector<std::string> back;
    ASSERT_EQ(DecodePlaylist(bytes, back), PlaylistStatus::Ok);
    EXPECT_EQ(back, three00);

    // 65535 entries no longer fit the 16-bit count.
    bytes = EncodePlaylist(many);
    EXPECT_EQ(bytes.substr(0, 6), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
    ASSERT_EQ(DecodePlaylist(bytes, back), PlaylistStatus::Ok);
    EXPECT_EQ(back, many);
}

TEST(PlaylistLayout, NonAsciiPathsAndEightBitEntries)
{
    const std::vector<std::string> paths = {"/home/zoë/Präsentation.odp", "/tmp/\xF0\x9F\x8E\xAC deck.pptx", ""};
    std::vector<std::string> back;
    ASSERT_EQ(DecodePlaylist(EncodePlaylist(paths), back), PlaylistStatus::Ok);
    EXPECT_EQ(back, paths);

    // The surrogate pair of the emoji is written as two units.
    std::string bytes = EncodePlaylist({"\xF0\x9F\x8E\xAC"});
    EXPECT_EQ(bytes, Bytes({1, 0, 0xFF, 0xFE, 0xFF, 2, 0x3C, 0xD8, 0xAC, 0xDF}));

    // Entries without the marker hold 8-bit text, taken as UTF-8; both kinds mix.
    std::string mixed = Bytes({3, 0, 7}) + "/ä.odp" + Bytes({0xFF, 0x2C, 0x01}) + std::string(300, 'x') +
                        Utf16Header(2) + Utf16Units("/b");
    ASSERT_EQ(DecodePlaylist(mixed, back), PlaylistStatus::Ok);
    EXPECT_EQ(back, (std::vector<std::string>{"/ä.odp", std::string(300, 'x'), "/b"}));
}

TEST(PlaylistLayout, DamagedFilesAreRejectedWhole)
{
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no bytes", ""},
        {"half a count", Bytes({1})},
        {"count without entries", Bytes({2, 0})},
        {"count larger than the file", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 'a'})},
        {"second entry missing", Bytes({2, 0, 1, 'a'})},
        {"length beyond the end", Bytes({1, 0, 5, 'a', 'b'})},
        {"16-bit length beyond the end", Bytes({1, 0, 0xFF, 0x00, 0x10, 'a'})},
        {"32-bit length beyond the end", Bytes({1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'})},
        {"64-bit length", Bytes({1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 'a'})},
        {"marker then nothing", Bytes({1, 0, 0xFF, 0xFE, 0xFF})},
        {"odd UTF-16 byte count", Bytes({1, 0, 0xFF, 0xFE, 0xFF, 1, 'a'})},
        {"unpaired high surrogate", Bytes({1, 0, 0xFF, 0xFE, 0xFF, 2, 0x3C, 0xD8, 'a', 0})},
        {"lone low surrogate", Bytes({1, 0, 0xFF, 0xFE, 0xFF, 1, 0xAC, 0xDF})},
        {"8-bit entry not UTF-8", Bytes({1, 0, 2, 0xC3, 0x28})},
        {"NUL inside a path", Bytes({1, 0, 3, '/', 0, 'a'})},
        {"UTF-16 NUL inside a path", Bytes({1, 0, 0xFF, 0xFE, 0xFF, 1, 0, 0})},
    };
    for (const auto& c : cases) {
        std::vector<std::string> paths = {"left over"};
        EXPECT_EQ(DecodePlaylist(c.bytes, paths), PlaylistStatus::Damaged) << c.what;
        EXPECT_TRUE(paths.empty()) << c.what;
    }
}

TEST(PlaylistFile, ReadReportsMissingUnreadableAndDamagedFiles)
{
    TempFolder dir;
    std::vector<std::string> paths;
    EXPECT_EQ(ReadPlaylist(dir / "missing.pls", paths), PlaylistStatus::CannotOpen);
    EXPECT_EQ(ReadPlaylist(dir.path().string(), paths), PlaylistStatus::CannotOpen);

    WriteBytes(dir / "damaged.pls", Bytes({3, 0, 1, 'a'}));
    EXPECT_EQ(ReadPlaylist(dir / "damaged.pls", paths), PlaylistStatus::Damaged);
    EXPECT_TRUE(paths.empty());
    EXPECT_NE(DescribePlaylistStatus(PlaylistStatus::Damaged, "x.pls").find("x.pls"), std::string::npos);

    WriteBytes(dir / "good.pls", EncodePlaylist({"/a.pptx", "/b.odp"}));
    EXPECT_EQ(ReadPlaylist(dir / "good.pls", paths), PlaylistStatus::Ok);
    EXPECT_EQ(paths, (std::vector<std::string>{"/a.pptx", "/b.odp"}));
}

TEST(PlaylistFile, SaveWritesListOrderAndNeverLeavesAHalfFile)
{
    TempFolder dir;
    const std::string file = dir / "List.pls";

    CPPTInfoArray empty;
    EXPECT_EQ(SavePlaylist(empty, file), S_OK);
    EXPECT_FALSE(std::filesystem::exists(file));

    CPPTInfoArray list;
    FillList(list, {"/d/one.pptx", "/d/Two.ODP", "/d/three.ppt"});
    ASSERT_EQ(SavePlaylist(list, file), S_OK);
    std::vector<std::string> back;
    ASSERT_EQ(ReadPlaylist(file, back), PlaylistStatus::Ok);
    EXPECT_EQ(back, list.GetPaths());
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0044, 0u) << "a playlist is an ordinary, readable document";

    // Saving an empty list leaves an existing file alone.
    EXPECT_EQ(SavePlaylist(empty, file), S_OK);
    EXPECT_EQ(ReadBytes(file), EncodePlaylist(list.GetPaths()));

    // Saving over an existing playlist replaces it whole.
    list.RemoveAt(0);
    ASSERT_EQ(SavePlaylist(list, file), S_OK);
    ASSERT_EQ(ReadPlaylist(file, back), PlaylistStatus::Ok);
    EXPECT_EQ(back, (std::vector<std::string>{"/d/Two.ODP", "/d/three.ppt"}));

    // A target that cannot be written is reported, and nothing is left behind.
    EXPECT_EQ(SavePlaylist(list, dir / "no/such/folder/List.pls"), E_FAIL);
    std::filesystem::create_directory(dir / "taken.pls");
    EXPECT_EQ(SavePlaylist(list, dir / "taken.pls"), E_FAIL);
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << "only List.pls and taken.pls";
}
