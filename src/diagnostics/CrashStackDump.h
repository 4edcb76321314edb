#pragma once
// The stack dump of the crash report: the 64-bit words from the faulting stack
// pointer up to the top of that thread's stack (found in /proc/self/maps), at
// most 12 KiB, two words a line with their bytes as characters. After a stack
// overflow the pointer lies below the stack; the dump then starts at the
// stack's lowest address. Signal-safe.
#include <cstdint>

#include "diagnostics/CrashReportFile.h"

namespace diagnostics {

void WriteStackDump(CCrashReportFile& file, uintptr_t stackPointer);

} // namespace diagnostics
