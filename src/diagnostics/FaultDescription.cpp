// Exception codes and texts of the crash report's first line (see FaultDescription.h).
#include "diagnostics/FaultDescription.h"

#include <csignal>

namespace diagnostics {
namespace {

// One row of the code table: an exception code and the text, with its article, that the report
// prints for it.
struct Entry {
    uint32_t code;
    const char* text;
};

// ExceptionText searches this table front to back and returns the first match, so a code listed
// twice would only ever yield its first text.
constexpr Entry kTexts[] = {
    {0x40010005, "a Control-C"},
    {0x40010008, "a Control-Break"},
    {0x80000002, "a Datatype Misalignment"},
    {0x80000003, "a Breakpoint"},
    {0xC0000005, "an Access Violation"},
    {0xC0000006, "an In Page Error"},
    {0xC0000017, "a No Memory"},
    {0xC000001D, "an Illegal Instruction"},
    {0xC0000025, "a Noncontinuable Exception"},
    {0xC0000026, "an Invalid Disposition"},
    {0xC000008C, "a Array Bounds Exceeded"},
    {0xC000008D, "a Float Denormal Operand"},
    {0xC000008E, "a Float Divide by Zero"},
    {0xC000008F, "a Float Inexact Result"},
    {0xC0000090, "a Float Invalid Operation"},
    {0xC0000091, "a Float Overflow"},
    {0xC0000092, "a Float Stack Check"},
    {0xC0000093, "a Float Underflow"},
    {0xC0000094, "an Integer Divide by Zero"},
    {0xC0000095, "an Integer Overflow"},
    {0xC0000096, "a Privileged Instruction"},
    {0xC00000FD, "a Stack Overflow"},
    {0xC0000142, "a DLL Initialization Failed"},
    {0xE06D7363, "a Microsoft C++ Exception"},
    {kAbort, "an Abort"},
};

// Counts a fault as a stack overflow when its address lies in [sp - 64 KiB, sp + 256). With sp =
// 0x10000, a fault at 0x8000 passes both tests (0x18000 >= 0x10000 and 0x8000 < 0x10100), but one
// at 0x20000 fails the second. An unknown stack pointer (0) always gives an access violation.
uint32_t SegvCode(uintptr_t faultAddress, uintptr_t stackPointer)
{
    constexpr uintptr_t kBelow = 64 * 1024;
    constexpr uintptr_t kAbove = 256;
    if (stackPointer != 0 && faultAddress + kBelow >= stackPointer && faultAddress < stackPointer + kAbove)
        return kStackOverflow;
    return kAccessViolation;
}

uint32_t FpeCode(int siCode)
{
    // A code of 0 is not in the table, so it ends up as "an Unknown exception type".
    switch (siCode) {
    case FPE_INTDIV: return 0xC0000094;
    case FPE_INTOVF: return 0xC0000095;
    case FPE_FLTDIV: return 0xC000008E;
    case FPE_FLTOVF: return 0xC0000091;
    case FPE_FLTUND: return 0xC0000093;
    case FPE_FLTRES: return 0xC000008F;
    case FPE_FLTINV: return 0xC0000090;
    case FPE_FLTSUB: return 0xC000008C;
    default: return 0; // sent by a process, not raised by an instruction
    }
}

} // namespace

const char* ExceptionText(uint32_t code)
{
    for (const Entry& e : kTexts) {
        if (e.code == code)
            return e.text;
    }
    return "an Unknown exception type";
}

FaultDescription DescribeSignal(int signal, int siCode, uintptr_t faultAddress, uintptr_t stackPointer)
{
    // Stays 0 for any signal other than the five handled below, which gives the unknown text.
    uint32_t code = 0;
    switch (signal) {
    case SIGSEGV:
        // A segmentation fault sent by another process has no address of ours.
        code = siCode > 0 ? SegvCode(faultAddress, stackPointer) : kAccessViolation;
        break;
    case SIGBUS:
        // An alignment fault is a datatype misalignment; every other bus error is reported as an
        // in-page error.
        code = siCode == BUS_ADRALN ? 0x80000002 : 0xC0000006;
        break;
    case SIGILL:
        // Privileged opcodes and privileged registers map to the privileged-instruction code;
        // every other SIGILL is an illegal instruction.
        code = siCode == ILL_PRVOPC || siCode == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
        break;
    case SIGFPE:
        code = FpeCode(siCode);
        break;
    case SIGABRT:
        code = kAbort;
        break;
    default:
        break;
    }
    // The text points into the static table and nothing is allocated, so the result can be built
    // inside the crash handler.
    return {code, ExceptionText(code)};
}

} // namespace diagnostics
