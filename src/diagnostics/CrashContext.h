#pragma once
// The processor state of a fault, read from the context a signal handler gets:
// where it happened (instruction and stack pointer, the kind of access) and
// the register block of the crash report, laid out in the report's x86 style
// with this architecture's registers (x86-64 or AArch64).
#include <cstdint>

#include "diagnostics/CrashReportFile.h"

namespace diagnostics {

struct FaultPoint {
    uintptr_t instruction = 0;
    uintptr_t stack = 0;
    unsigned codeSegment = 0; // 0 where the architecture has none
    bool write = false;       // the faulting access wrote memory
};

// ucontext is the third argument of an SA_SIGINFO handler.
FaultPoint ReadFaultPoint(const void* ucontext);

// "Context:" and the register lines.
void WriteContext(CCrashReportFile& file, const void* ucontext);

// How the report names the instruction pointer: "CS:RIP", "PC".
const char* InstructionPointerLabel();

} // namespace diagnostics
