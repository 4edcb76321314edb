#pragma once
// The list of running processes, to find the presentation program Korvane
// drives and to tell whether another copy of Korvane runs.
//
// "The PowerPoint process" is the office program (soffice.bin) of Korvane's own
// private instance, recognised by the profile folder on its command line: a
// LibreOffice the user runs is never found here, so that closing "PowerPoint"
// before a conversion can never close the user's work.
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

class CTaskManager {
public:
    // officeProfileUrl: the profile URL that marks the office instance of
    // ours; empty = the private instance of this process.
    explicit CTaskManager(std::string officeProfileUrl = std::string());
    ~CTaskManager();
    CTaskManager(const CTaskManager&) = delete;
    CTaskManager& operator=(const CTaskManager&) = delete;

    bool PopulateProcesses();
    const CRunningProcesses& GetProcesses() const { return m_processes; }

    // Process id of the first office process of ours, 0 when none.
    uint32_t FindPowerPointProcess();
    // Its module value (non-zero when found), 0 when none.
    uint32_t FindPowerPointModule();
    // True when more than one process runs this program's executable.
    bool IsAnotherInstanceRunning();
    // Processes whose executable's file name is name (without regard to case).
    int CountProcessesOf(const std::string& name);

    // True when the file name's last part equals name without regard to case.
    static bool NameMatches(const std::string& fileName, const std::string& name);

private:
    const CModuleInstance* FindOffice();

    CRunningProcesses m_processes;
    std::unique_ptr<CLibHandler> m_handler;
    std::string m_profileUrl;
};
