#pragma once
// Blocks of log lines that describe the machine: a header line followed by
// tab-indented lines, all written with LogTrace. Start-up writes them after
// opening the log; SendCrashReport adds the memory block before the hand-over.
//
// The sources are Linux's:
// - OS: PRETTY_NAME of os-release, the kernel release (as the build) and the
//   kernel's version string (as the service pack);
// - processor: uname's machine, the online processors, "cpu MHz" of
//   /proc/cpuinfo (or cpufreq's maximum when the kernel does not tell);
// - display: the X display in DISPLAY, when there is one that opens;
// - memory: /proc/meminfo, where swap stands in for the page file, and memory
//   plus swap for the virtual memory; then one line per mounted local file
//   system on a block device, named by its mount point instead of a drive letter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

void LogOSVersionInfo();
void LogProcessorInfo();
void LogDisplayInfo();
void LogMemoryInfo();

namespace diagnostics {

// The parts of the blocks that depend only on the system's texts.

// PRETTY_NAME (else NAME) of an os-release file; quotes and escapes undone.
std::string OsPrettyName(std::string_view osRelease);

// The architecture line for uname's machine, or empty for no line.
std::string ArchitectureLine(std::string_view machine);

// The first "cpu MHz" of /proc/cpuinfo, rounded down.
std::optional<int> CpuMhz(std::string_view cpuinfo);

struct MemoryStatus {
    uint64_t totalPhysical = 0; // bytes
    uint64_t availablePhysical = 0;
    uint64_t totalSwap = 0;
    uint64_t freeSwap = 0;
};
// nullopt when MemTotal is missing.
std::optional<MemoryStatus> ParseMemInfo(std::string_view meminfo);
// The memory lines after the header (without the drive lines).
std::vector<std::string> MemoryLines(const MemoryStatus& status);

struct LocalDrive {
    std::string device;     // as mounted, e.g. /dev/sda1
    std::string mountPoint; // escapes of the mount table undone
};
// The mounted local disk file systems of a mount table (/proc/self/mounts),
// one per device (its shortest mount point), in table order. Network, optical,
// memory and other pseudo file systems are left out.
std::vector<LocalDrive> LocalDrives(std::string_view mounts);

} // namespace diagnostics
