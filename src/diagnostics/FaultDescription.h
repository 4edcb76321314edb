#pragma once
// What the first line of the crash report calls a fault: the exception code of
// the report's table and its text, chosen from the signal, its si_code and,
// for an access violation, where the fault lies relative to the stack pointer.
#include <cstdint>

namespace diagnostics {

constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kStackOverflow = 0xC00000FD;
constexpr uint32_t kCppException = 0xE06D7363;
// An abort has no code of its own in the table; this is the code of a fatal
// application exit.
constexpr uint32_t kAbort = 0x40000015;

struct FaultDescription {
    uint32_t code;
    const char* text; // "an Access Violation", ...
};

// The text for an exception code; "an Unknown exception type" for codes
// outside the table.
const char* ExceptionText(uint32_t code);

// The fault for a signal. A segmentation fault whose address lies within
// 64 KiB below (or just above) the stack pointer ran into the end of the stack.
FaultDescription DescribeSignal(int signal, int siCode, uintptr_t faultAddress, uintptr_t stackPointer);

} // namespace diagnostics
