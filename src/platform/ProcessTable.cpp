// The table of running processes, read from /proc (see ProcessTable.h).
#include "platform/ProcessTable.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/FileUtils.h"

namespace {

// A failed read gives an empty string. The " (deleted)" suffix that the exe link of a removed
// program file carries is stripped, so the path still matches the program's path.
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

// cmdline holds the arguments separated by NUL bytes, so "ls\0-l\0" gives ls and -l; the final NUL
// adds no empty argument because the loop stops at the end.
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

// Only entries whose whole name is a positive decimal number are taken as processes; the *end
// check skips names such as self. IDs are sorted, so the list comes out in ascending process id,
// and the module field gets the id too.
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

std::string GetOwnExecutablePath()
{
    return ReadLink("/proc/self/exe");
}
