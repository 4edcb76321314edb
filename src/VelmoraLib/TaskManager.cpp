// The office of ours and other copies of Korvane in the process table (see TaskManager.h).
#include "VelmoraLib/include/TaskManager.h"

#include <algorithm>
#include <cctype>

#include "office/Office.h"
#include "platform/NoCase.h"

namespace {

// Compared case-insensitively with the last path part of a process's first argument.
constexpr const char* kOfficeProgram = "soffice.bin";

} // namespace

// m_handler fills m_processes, which FindOffice and CountProcessesOf then read.
CTaskManager::CTaskManager(std::string officeProfileUrl)
    : m_handler(std::make_unique<CProcHandler>(m_processes)), m_profileUrl(std::move(officeProfileUrl))
{
}

CTaskManager::~CTaskManager() = default;

bool CTaskManager::PopulateProcesses()
{
    return m_handler && m_handler->PopulateProcesses();
}

// Only the last path part counts, ignoring case: "/opt/office/program/soffice.bin" matches
// "SOFFICE.BIN".
bool CTaskManager::NameMatches(const std::string& fileName, const std::string& name)
{
    auto slash = fileName.find_last_of('/');
    std::string last = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    return platform::EqualsNoCase(last, name);
}

// Finds the office process that uses this profile: its first argument names the office program,
// and a later argument is exactly "-env:UserInstallation=" followed by the profile URL. The
// profile comes from the constructor, or the office default when that was empty. The pointer
// refers into m_processes and returns the first match.
const CModuleInstance* CTaskManager::FindOffice()
{
    std::string profile = m_profileUrl.empty() ? office::GetOfficeProfileUrl() : m_profileUrl;
    // No profile URL, or a failed process listing, gives no match.
    if (profile.empty() || !PopulateProcesses())
        return nullptr;
    const std::string marker = "-env:UserInstallation=" + profile;
    for (size_t i = 0; i < m_processes.GetCount(); ++i) {
        const CModuleInstance& p = m_processes.GetAt(i);
        if (p.Arguments.empty() || !NameMatches(p.Arguments[0], kOfficeProgram))
            continue;
        if (std::find(p.Arguments.begin() + 1, p.Arguments.end(), marker) != p.Arguments.end())
            return &p;
    }
    return nullptr;
}

uint32_t CTaskManager::FindPowerPointProcess()
{
    const CModuleInstance* office = FindOffice();
    return office ? office->GetProcessId() : 0;
}

uint32_t CTaskManager::FindPowerPointModule()
{
    const CModuleInstance* office = FindOffice();
    return office ? office->GetModule() : 0;
}

// Counts the processes with the same file name as this executable, the running one included, so
// more than one means another copy. An unknown own path gives false.
bool CTaskManager::IsAnotherInstanceRunning()
{
    std::string self = GetOwnExecutablePath();
    if (self.empty())
        return false;
    auto slash = self.find_last_of('/');
    return CountProcessesOf(slash == std::string::npos ? self : self.substr(slash + 1)) > 1;
}

int CTaskManager::CountProcessesOf(const std::string& name)
{
    // A failed process listing counts as zero.
    if (!PopulateProcesses())
        return 0;
    int count = 0;
    for (size_t i = 0; i < m_processes.GetCount(); ++i)
        if (NameMatches(m_processes.GetAt(i).GetFileName(), name))
            ++count;
    return count;
}
