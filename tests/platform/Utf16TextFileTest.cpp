#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <unistd.h>

#include "platform/Utf16TextFile.h"

using platform::Utf16TextFile;

namespace {

class Utf16TextFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("korvane-utf16-" + std::to_string(::getpid()) + "-"
                                                         + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        path = (dir / "text.txt").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Bytes() const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::filesystem::path dir;
    std::string path;
};

std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

TEST_F(Utf16TextFileTest, ConvertsToUtf16LeWithBomAndCrLf)
{
    struct Case {
        const char* name;
        std::string text;
        std::string bytes; // after the byte-order mark
    };
    const Case cases[] = {
        {"ascii and line end", "a\n", B({'a', 0, '\r', 0, '\n', 0})},
        {"two-byte", "\xC3\xA9", B({0xE9, 0})},
        {"three-byte", "\xE2\x82\xAC", B({0xAC, 0x20})},
        {"surrogate pair", "\xF0\x9F\x98\x80", B({0x3D, 0xD8, 0x00, 0xDE})},
        {"existing CR LF kept", "x\r\ny", B({'x', 0, '\r', 0, '\n', 0, 'y', 0})},
        {"lone CR kept", "x\ry", B({'x', 0, '\r', 0, 'y', 0})},
        {"malformed byte", "a\xFF" "b", B({'a', 0, 0xFD, 0xFF, 'b', 0})},
        {"truncated sequence", "\xE2\x82", B({0xFD, 0xFF, 0xFD, 0xFF})},
        {"encoded surrogate", "\xED\xA0\x80", B({0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Utf16TextFile file;
        ASSERT_TRUE(file.Open(path, Utf16TextFile::Mode::Write));
        ASSERT_TRUE(file.Write(c.text));
        ASSERT_TRUE(file.Close());
        EXPECT_EQ(Bytes(), B({0xFF, 0xFE}) + c.bytes);
    }
}

TEST_F(Utf16TextFileTest, CrLfSplitAcrossWritesIsNotDoubled)
{
    Utf16TextFile file;
    ASSERT_TRUE(file.Open(path, Utf16TextFile::Mode::Write));
    file.Write("a\r");
    file.Write("\n");
    file.Write("\n");
    file.Close();
    EXPECT_EQ(Bytes(), B({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, '\r', 0, '\n', 0}));
}

TEST_F(Utf16TextFileTest, AppendWritesMarkOnlyIntoAnEmptyFile)
{
    const std::string bom = B({0xFF, 0xFE});
    {
        Utf16TextFile file;
        ASSERT_TRUE(file.Open(path, Utf16TextFile::Mode::Append)); // missing file
        file.Write("a");
    }
    {
        Utf16TextFile file;
        ASSERT_TRUE(file.Open(path, Utf16TextFile::Mode::Append));
        file.Write("b");
    }
    EXPECT_EQ(Bytes(), bom + B({'a', 0, 'b', 0}));

    { std::ofstream truncate(path, std::ios::trunc); }
    {
        Utf16TextFile file;
        ASSERT_TRUE(file.Open(path, Utf16TextFile::Mode::Append)); // empty file
        file.Write("c");
    }
    EXPECT_EQ(Bytes(), bom + B({'c', 0}));

    {
        Utf16TextFile file;
        ASSERT_TRUE(file.Open(path, Utf16TextFile::Mode::Write)); // truncates
        file.Write("d");
    }
    EXPECT_EQ(Bytes(), bom + B({'d', 0}));
}

TEST_F(Utf16TextFileTest, TextReachesTheFileOnFlushAndIsReadableMeanwhile)
{
    Utf16TextFile file;
    ASSERT_TRUE(file.Open(path, Utf16TextFile::Mode::Write));
    file.Write("line\n");
    EXPECT_EQ(Bytes().size(), 2u); // only the mark so far
    ASSERT_TRUE(file.Flush());
    EXPECT_EQ(Bytes().size(), 14u);

    // Large texts do not pile up in memory.
    std::string big(200 * 1024, 'x');
    file.Write(big);
    EXPECT_GE(Bytes().size(), 14u + 2 * big.size());
}

TEST_F(Utf16TextFileTest, FailuresLeaveTheFileClosed)
{
    Utf16TextFile file;
    EXPECT_FALSE(file.Open((dir / "missing" / "x.txt").string(), Utf16TextFile::Mode::Write));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Write("x"));
    EXPECT_FALSE(file.Flush());
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.Open(dir.string(), Utf16TextFile::Mode::Append));

    // A mark that cannot be written (device full) fails the open.
    EXPECT_FALSE(file.Open("/dev/full", Utf16TextFile::Mode::Append));
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(Utf16TextFileTest, ProgramsStartedMeanwhileDoNotInheritTheFile)
{
    Utf16TextFile file;
    ASSERT_TRUE(file.Open(path, Utf16TextFile::Mode::Write));
    std::string listing = (dir / "fds.txt").string();
    ASSERT_EQ(std::system(("ls -l /proc/self/fd/ > '" + listing + "' 2>&1").c_str()), 0);
    std::ifstream in(listing);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("fds.txt"), std::string::npos) << text; // the listing works
    EXPECT_EQ(text.find("text.txt"), std::string::npos) << text;
}

TEST_F(Utf16TextFileTest, MovedFileKeepsWriting)
{
    Utf16TextFile a;
    ASSERT_TRUE(a.Open(path, Utf16TextFile::Mode::Write));
    a.Write("a");
    Utf16TextFile b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    b.Write("b");
    Utf16TextFile c;
    c = std::move(b);
    c.Close();
    EXPECT_EQ(Bytes(), B({0xFF, 0xFE, 'a', 0, 'b', 0}));
}

} // namespace
