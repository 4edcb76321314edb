#pragma once
// The presentation program Korvane drives and other copies of Korvane, looked
// up in the process table of the platform (ProcessTable.h).
//
// "The PowerPoint process" is the office program (soffice.bin) of Korvane's own
// private instance, recognised by the profile folder on its command line: a
// LibreOffice the user runs is never found here, so that closing "PowerPoint"
// before a conversion can never close the user's work.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ProcessTable.h"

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
