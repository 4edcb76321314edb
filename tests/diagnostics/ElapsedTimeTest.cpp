/*
 * Checks the two time formatters. FormatElapsedTime turns a counter interval at a given frequency
 * into hours:minutes:seconds.milliseconds'microseconds, and cuts its output to fit the buffer it
 * is given. FormatDateTime turns seconds since the epoch into day.month.year and a time of day in
 * the local zone, which the test pins to UTC.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>

#include "diagnostics/ElapsedTime.h"

namespace {

TEST(ElapsedTimeTest, FormatsIntervalsAtAnyFrequency)
{
    constexpr int64_t ns = 1'000'000'000; // the log's own counter
    constexpr int64_t qpc = 10'000'000;   // a typical 10 MHz counter
    struct Case {
        int64_t interval;
        int64_t frequency;
        const char* expected;
    };
    // Worked case: 3723 s is 1 h 2 min 3 s, and the 4'005'000 ns left over become 004 ms and 005
    // µs. The 999 ns case shows that anything below a microsecond is dropped, and a zero frequency
    // or a negative interval gives all zeros.
    const Case cases[] = {
        {0, ns, "00:00:00.000'000"},
        {3600 * ns, ns, "01:00:00.000'000"},
        {100 * 3600 * ns, ns, "100:00:00.000'000"}, // overflows a plain 64-bit interval * 10^6
        {3723 * ns + 4'005'000, ns, "01:02:03.004'005"},
        {999, ns, "00:00:00.000'000"},
        {3600 * qpc, qpc, "01:00:00.000'000"},
        {3723 * qpc + 40'050, qpc, "01:02:03.004'005"},
        {3600 * ns, 0, "00:00:00.000'000"},
        {-5 * ns, ns, "00:00:00.000'000"},
        {INT64_MAX, ns, "2562047:47:16.854'775"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatElapsedTime(c.interval, c.frequency), c.expected) << c.interval << " / " << c.frequency;
}

TEST(ElapsedTimeTest, SmallBufferIsCutAndTerminated)
{
    // Six bytes hold five characters and the terminator, so "01:00:00.000'000" is cut to "01:00".
    // The return value counts only the characters written, and a zero-sized buffer gets nothing.
    char buffer[6] = "#####";
    EXPECT_EQ(FormatElapsedTime(3600 * 1'000'000'000LL, buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "01:00");
    EXPECT_EQ(FormatElapsedTime(0, buffer, 0), 0u);
}

TEST(DateTimeTest, LocalDayMonthYearAndUnconvertibleTime)
{
    // TZ is saved and put back afterwards, so that other tests keep the zone they started with.
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatDateTime(0), "01.01.1970 00:00:00");
    EXPECT_EQ(FormatDateTime(1'700'000'000), "14.11.2023 22:13:20");
    // INT64_MAX seconds cannot be converted to a calendar time, and the formatter answers with an
    // empty string.
    EXPECT_EQ(FormatDateTime(INT64_MAX), "");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
