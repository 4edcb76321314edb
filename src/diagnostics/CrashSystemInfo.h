#pragma once
// The system block of the crash report (time, program and user, operating
// system, processors, memory) and the question whether a debugger watches us.
// What cannot change while the program runs is gathered once at start-up
// (Gather, normal context); memory figures and the debugger are read from /proc
// when the report is written, with signal-safe calls only.
#include <cstdint>

#include "diagnostics/CrashReportFile.h"

namespace diagnostics {

struct CrashSystemInfo {
    char exePath[4096] = "";
    char userName[256] = "";
    char osName[256] = "";     // PRETTY_NAME of os-release
    char osVersion[64] = "";   // kernel release as "major.minor.patch"
    char servicePack[256] = "";// the kernel's version string
    int processors = 1;
    int processorType = 0;     // 8664 for x86-64, 0xAA64 for AArch64
    uint64_t addressSpace = 0; // bytes of user address space
    long utcOffset = 0;

    void Gather();
};

// Writes "Error occurred at ..." up to "... user address space free.".
void WriteSystemBlock(CCrashReportFile& file, const CrashSystemInfo& info);

// True when a tracer (a debugger) is attached to the process.
bool DebuggerAttached();

} // namespace diagnostics
