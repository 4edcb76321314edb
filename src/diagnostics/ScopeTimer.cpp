#include "diagnostics/Log.h"

using diagnostics::FitUtf16Units;
using diagnostics::kLogMessageCapacity;

void LogScopeTimer::Start(std::string name)
{
    name.resize(FitUtf16Units(name, kLogMessageCapacity - 1));
    m_name = std::move(name);
    m_start = diagnostics::ReadCounter();
    LogTrace("%s", m_name);
}

LogScopeTimer::~LogScopeTimer()
{
    try {
        char elapsed[260];
        FormatElapsedTime(diagnostics::ReadCounter() - m_start, elapsed, sizeof elapsed);
        LogTrace("End %s - %s", m_name, static_cast<const char*>(elapsed));
    } catch (...) {
        // A destructor never throws; a line lost to a failed allocation is all.
    }
}
