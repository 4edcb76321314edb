/*
 * Tests StrFormat, a printf-style formatter that returns std::string, accepts std::string for %s
 * and understands the %I64 length prefix. NormalizeFormat rewrites %I64 to %ll and leaves every
 * other conversion alone. When arguments do not match the format, StrFormat puts a marker into the
 * text instead of throwing.
 */
#include <gtest/gtest.h>

#include "platform/HResult.h"
#include "platform/StrFormat.h"

namespace {

// actual holds the finished result, so all formatting runs while the array is built and before any
// check.
struct FormatCase {
    const char* name;
    std::string actual;
    const char* expected;
};

TEST(StrFormat, TakesTheProgramsLiteralsAsTheyStand)
{
    // The E_FAIL case gives 80004005, so the failure code is printed as an unsigned 32-bit value
    // with no sign extension.
    const FormatCase cases[] = {
        {"text", StrFormat("The file %s does not exist.", std::string("/a/b.pptx")), "The file /a/b.pptx does not exist."},
        {"c string", StrFormat("'%s'", "x"), "'x'"},
        {"signed", StrFormat("Total presentations: %d", 3), "Total presentations: 3"},
        {"unsigned", StrFormat("OEM ID: %u", 4000000000u), "OEM ID: 4000000000"},
        {"hex of a failure code", StrFormat("%08x", E_FAIL), "80004005"},
        {"padded hex", StrFormat("0x%4x", 0x1c), "0x  1c"},
        {"zero padded hex", StrFormat("0x%04x", 0x1c), "0x001c"},
        {"fixed", StrFormat("%.2f sec", 6.0), "6.00 sec"},
        {"two-digit fixed", StrFormat("%.02f", 29.97), "29.97"},
        {"64-bit", StrFormat("%I64d MB", int64_t{1} << 40), "1099511627776 MB"},
        {"64-bit negative", StrFormat("%I64d", int64_t{-5}), "-5"},
        {"64-bit with width", StrFormat("[%5I64d]", int64_t{42}), "[   42]"},
        {"char", StrFormat("Drive %c - %s", 'C', "Fixed"), "Drive C - Fixed"},
        {"percent", StrFormat("Memory Load: %d %%", 42), "Memory Load: 42 %"},
        {"percent after value", StrFormat("Layout percent: %d%%", 100), "Layout percent: 100%"},
        {"left aligned", StrFormat("[%-4d]", 7), "[7   ]"},
        {"numbered file", StrFormat("%s_%d%s", "talk", 1, ".mp4"), "talk_1.mp4"},
        {"elapsed", StrFormat("%02d:%02d:%02d.%03d'%03d", 1, 2, 3, 4, 5), "01:02:03.004'005"},
        {"utf-8 text", StrFormat("'%s'", "Präsentation ünd 日本"), "'Präsentation ünd 日本'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(StrFormat, MismatchedArgumentsNeverThrow)
{
    std::string text;
    // Only one argument is given for two %d conversions.
    EXPECT_NO_THROW(text = StrFormat("%d and %d", 1));
    EXPECT_NE(text.find("<format error>"), std::string::npos);
}

TEST(StrFormat, NormalizeLeavesOtherConversionsAlone)
{
    // %%I64d stays as it is because %% is a literal percent sign; in %08I64x the flags and width
    // are kept and only the prefix changes.
    EXPECT_EQ(platform::NormalizeFormat("%I64d %%I64d %s %08I64x"), "%lld %%I64d %s %08llx");
}

} // namespace
