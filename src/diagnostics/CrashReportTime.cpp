// Times in the crash report (see CrashReportTime.h).
#include "diagnostics/CrashReportTime.h"

#include <ctime>

#include "diagnostics/SafeFormat.h"

namespace diagnostics {

long LocalUtcOffset()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    // tm_gmtoff is seconds east of UTC; when localtime_r fails, the offset is 0.
    return local.tm_gmtoff;
}

size_t FormatReportTime(int64_t unixSeconds, long utcOffset, char* out, size_t capacity)
{
    int64_t t = unixSeconds + utcOffset;
    int64_t days = t / 86400;
    int64_t rest = t % 86400;
    // Turns truncating division into floor division: t = -1 gives days -1 and rest 86399, that is
    // 23:59:59 the day before, printed as 23:59:58.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    int64_t z = days + 719468;
    // Counts days from 0000-03-01 in 400-year eras of 146097 days. Days 0 gives z 719468, era 4,
    // doe 135080, yoe 369, doy 306, mp 10, day 1.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t year = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // The year runs from March, so January and February belong to the next one: mp 10 gives month
    // 1, and 1969 becomes 1970, that is 1/1/1970.
    if (month <= 2)
        year += 1;
    int64_t seconds = rest % 60;
    // Seconds are rounded down to an even number: 59 prints as 58.
    return SafeFormat(out, capacity, "%d/%d/%d %02d:%02d:%02d", month, day, year, rest / 3600, rest / 60 % 60,
                      seconds - seconds % 2);
}

} // namespace diagnostics
