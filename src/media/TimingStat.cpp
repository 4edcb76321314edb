/*
 * Times scopes into a named accumulator and logs its average on destruction.
 */
#include "media/TimingStat.h"

#include "diagnostics/ElapsedTime.h"
#include "diagnostics/Log.h"

TimingStat::~TimingStat()
{
    if (!m_report)
        return;
    std::string average = FormatElapsedTime(GetAverage());
    if (average.size() > 49)
        average.resize(49);
    LogTrace("Average %s time %s, hit count: %d", m_name, average, m_hits);
}

TimingStat::Scope::Scope(TimingStat& stat) : m_stat(stat), m_start(diagnostics::ReadCounter()) {}

TimingStat::Scope::~Scope()
{
    // The counter ticks since construction become one more hit.
    m_stat.Add(diagnostics::ReadCounter() - m_start);
}
