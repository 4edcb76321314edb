// The crash report's building blocks that can go wrong on their own: the
// signal-safe formatter against the C library's, and the buffered UTF-16 file
// across its flush limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "diagnostics/CrashReportFile.h"
#include "support/LogTestSupport.h"
#include "diagnostics/SafeFormat.h"

namespace {

using diagnostics::SafeFormat;

TEST(SafeFormatTest, WritesWhatPrintfWrites)
{
    char ours[128];
    char theirs[128];
    size_t n = SafeFormat(ours, sizeof ours, "%s caused %s (0x%08x) at %04x:%016llx.", "korvane", "an Abort",
                          0x40000015u, 0x33u, uint64_t {0x55d0c0a1b2c3});
    std::snprintf(theirs, sizeof theirs, "%s caused %s (0x%08x) at %04x:%016llx.", "korvane", "an Abort", 0x40000015u,
                  0x33u, 0x55d0c0a1b2c3ull);
    EXPECT_STREQ(ours, theirs);
    EXPECT_EQ(n, std::strlen(theirs));

    SafeFormat(ours, sizeof ours, "File Size:  %-10d  File Time:  %s|%5d|%-3s|%05d|%d%%", int64_t {12345}, "t", -42,
               "ab", -42, 7);
    std::snprintf(theirs, sizeof theirs, "File Size:  %-10d  File Time:  %s|%5d|%-3s|%05d|%d%%", 12345, "t", -42, "ab",
                  -42, 7);
    EXPECT_STREQ(ours, theirs);

    SafeFormat(ours, sizeof ours, "%02x %X %u %d %.3s %I64d", 0x7u, 0xABCu, 4000000000u, INT64_MIN, "abcdef",
               int64_t {-1});
    std::snprintf(theirs, sizeof theirs, "%02x %X %u %lld %.3s %lld", 0x7u, 0xABCu, 4000000000u,
                  static_cast<long long>(INT64_MIN), "abcdef", -1ll);
    EXPECT_STREQ(ours, theirs);
}

TEST(SafeFormatTest, CutsAtTheCapacityAndNamesMismatchedArguments)
{
    char small[8];
    EXPECT_EQ(SafeFormat(small, sizeof small, "%s", "0123456789"), 7u);
    EXPECT_STREQ(small, "0123456");
    char out[32];
    SafeFormat(out, sizeof out, "%d|%s|%d", "text", 5);
    EXPECT_STREQ(out, "?|?|?");
}

TEST(CrashReportFileTest, AReportLargerThanTheBufferIsWrittenWholeInOrderWithOneMark)
{
    static diagnostics::CCrashReportFile file; // too large for the stack, as in the handler
    auto path = std::filesystem::temp_directory_path() / ("korvane-crashfile-" + std::to_string(::getpid()));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    file.Begin(fd);
    std::string expected;
    // Lines of mixed widths (one, two and surrogate-pair units per character)
    // so that flushes fall everywhere, between the halves of a pair included.
    for (int i = 0; expected.size() < 3 * diagnostics::CCrashReportFile::kCapacity; ++i) {
        char line[64];
        SafeFormat(line, sizeof line, "%06d ä€😀 line\r\n", i);
        file.Text(line);
        expected += line;
    }
    file.Format("\r\n===== [end of %s] =====\r\n", "ERRORLOG.TXT");
    expected += "\r\n===== [end of ERRORLOG.TXT] =====\r\n";
    ASSERT_TRUE(file.Finish());

    logtest::LogContent content = logtest::ReadLog(path);
    std::filesystem::remove(path);
    EXPECT_TRUE(content.bom);
    EXPECT_EQ(content.boms, 1);
    EXPECT_TRUE(content.validUtf16);
    EXPECT_TRUE(content.text == expected) << "the file differs from what was written";
}

} // namespace
