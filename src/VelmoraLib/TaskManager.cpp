// The list of running processes, read from /proc (see TaskManager.h).
#include "VelmoraLib/include/TaskManager.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/FileUtils.h"
#include "office/Office.h"

namespace {

constexpr const char* kOfficeProgram = "soffice.bin";

std::string ReadLink(const std::string& path)
{
    char buffer[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    std::string target(buffer, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (target.size() > deleted.size() && target.ends_with(deleted))
        target.resize(target.size() - deleted.size());
    return target;
}

std::vector<std::string> ReadArguments(const std::string& procDir)
{
    // A process that ends meanwhile has no arguments.
    const std::string text = ReadWholeFile(procDir + "/cmdline");
    std::vector<std::string> args;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

} // namespace

CModuleInstance::CModuleInstance(std::string fileName, uint32_t module, uint32_t processId)
    : m_fileName(std::move(fileName)), m_module(module), m_processId(processId)
{
}

CModuleInstance::~CModuleInstance() = default;
CModuleList::~CModuleList() = default;
CLibHandler::~CLibHandler() = default;

bool CLibHandler::PopulateModules(CModuleInstance&)
{
    return false;  // never needed: only the executables are looked at
}

bool CProcHandler::PopulateProcesses()
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return false;
    std::vector<uint32_t> ids;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        unsigned long id = strtoul(entry->d_name, &end, 10);
        if (id > 0 && *end == '\0' && id <= UINT32_MAX)
            ids.push_back(static_cast<uint32_t>(id));
    }
    closedir(proc);
    std::sort(ids.begin(), ids.end());
    m_processes.Clear();
    for (uint32_t id : ids) {
        std::string dir = "/proc/" + std::to_string(id);
        std::string exe = ReadLink(dir + "/exe");
        if (exe.empty())
            continue;  // not ours to look at, or already gone
        auto process = std::make_unique<CExeModuleInstance>(exe, id, id);
        process->Arguments = ReadArguments(dir);
        m_processes.Add(std::move(process));
    }
    return true;
}

CTaskManager::CTaskManager(std::string officeProfileUrl)
    : m_handler(std::make_unique<CProcHandler>(m_processes)), m_profileUrl(std::move(officeProfileUrl))
{
}

CTaskManager::~CTaskManager() = default;

bool CTaskManager::PopulateProcesses()
{
    return m_handler && m_handler->PopulateProcesses();
}

bool CTaskManager::NameMatches(const std::string& fileName, const std::string& name)
{
    auto slash = fileName.find_last_of('/');
    std::string last = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    return last.size() == name.size() &&
           std::equal(last.begin(), last.end(), name.begin(), [](unsigned char a, unsigned char b) {
               return std::tolower(a) == std::tolower(b);
           });
}

const CModuleInstance* CTaskManager::FindOffice()
{
    std::string profile = m_profileUrl.empty() ? office::GetOfficeProfileUrl() : m_profileUrl;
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

bool CTaskManager::IsAnotherInstanceRunning()
{
    std::string self = ReadLink("/proc/self/exe");
    if (self.empty())
        return false;
    auto slash = self.find_last_of('/');
    return CountProcessesOf(slash == std::string::npos ? self : self.substr(slash + 1)) > 1;
}

int CTaskManager::CountProcessesOf(const std::string& name)
{
    if (!PopulateProcesses())
        return 0;
    int count = 0;
    for (size_t i = 0; i < m_processes.GetCount(); ++i)
        if (NameMatches(m_processes.GetAt(i).GetFileName(), name))
            ++count;
    return count;
}
