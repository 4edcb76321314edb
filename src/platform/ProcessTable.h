#pragma once
// The table of running processes, read from /proc: each process's executable
// and arguments. The presentation layer's CTaskManager looks the office and
// other copies of Korvane up in it.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One process.
class CModuleInstance {
public:
    CModuleInstance(std::string fileName, uint32_t module, uint32_t processId);
    virtual ~CModuleInstance();
    const std::string& GetFileName() const { return m_fileName; }
    uint32_t GetModule() const { return m_module; }
    uint32_t GetProcessId() const { return m_processId; }
    // The program's arguments (argv[0] first); empty when they cannot be read.
    std::vector<std::string> Arguments;

private:
    std::string m_fileName;  // full path of the executable; empty when unknown
    uint32_t m_module = 0;   // here the process id again: non-zero for a found process
    uint32_t m_processId = 0;
};

class CExeModuleInstance : public CModuleInstance {
public:
    using CModuleInstance::CModuleInstance;
};

class CModuleList {
public:
    virtual ~CModuleList();
    size_t GetCount() const { return m_items.size(); }
    const CModuleInstance& GetAt(size_t i) const { return *m_items.at(i); }
    void Add(std::unique_ptr<CModuleInstance> item) { m_items.push_back(std::move(item)); }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<CModuleInstance>> m_items;
};

class CElements : public CModuleList {};
class CRunningProcesses : public CElements {};

// A way of listing processes.
class CLibHandler {
public:
    explicit CLibHandler(CRunningProcesses& processes) : m_processes(processes) {}
    virtual ~CLibHandler();
    virtual bool PopulateModules(CModuleInstance& process);
    virtual bool PopulateProcesses() = 0;

protected:
    CRunningProcesses& m_processes;
};

// The process list of /proc: every process whose executable can be read (the
// user's own processes; others are skipped).
class CProcHandler : public CLibHandler {
public:
    using CLibHandler::CLibHandler;
    bool PopulateProcesses() override;
};

// Full path of this process's executable; empty when it cannot be read.
std::string GetOwnExecutablePath();
