// Fault point and register block of the crash report, per architecture (see
// CrashContext.h).
#include "diagnostics/CrashContext.h"

#include <cstddef>
#include <cstring>
#include <ucontext.h>

namespace diagnostics {
namespace {

// One entry of the table WriteRows prints: the label is given without its colon, and digits picks
// the 16- or 8-digit hex form.
struct Register {
    const char* name;
    uint64_t value;
    int digits; // 16 for a 64-bit register, 8 for flags and segments
};

// Three registers a line, the labels padded as in "EDI:    0x...  ESI: 0x...  EAX:   0x...".
void WriteRows(CCrashReportFile& file, const Register* regs, size_t count)
{
    // Widths of label, colon and padding for columns 0, 1 and 2.
    static constexpr int kLabelWidth[3] = {8, 5, 7};
    for (size_t i = 0; i < count; ++i) {
        size_t column = i % 3;
        if (column > 0)
            file.Text("  ");
        // The colon is counted here, so length is the label as printed.
        size_t length = std::strlen(regs[i].name) + 1;
        file.Text(regs[i].name);
        file.Text(":");
        size_t width = static_cast<size_t>(kLabelWidth[column]);
        // Pads to the column width but always writes at least one space. For example, "RDI:" in
        // column 0 (length 4, width 8) gets four spaces, "R10:" in column 2 (width 7) gets three,
        // and "EFlags:" (length 7, width 8) gets one.
        for (size_t k = length; k < width || k == length; ++k)
            file.Text(" ");
        file.Format(regs[i].digits == 16 ? "0x%016llx" : "0x%08x", regs[i].value);
        // A row ends after the third column, or after the last register so that a short final row
        // is still terminated.
        if (column == 2 || i + 1 == count)
            file.Text("\r\n");
    }
}

} // namespace

#if defined(__x86_64__)

namespace {

const greg_t* Gregs(const void* ucontext)
{
    return static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs;
}

} // namespace

FaultPoint ReadFaultPoint(const void* ucontext)
{
    FaultPoint p;
    // Without a context every field keeps its zero default and write stays false.
    if (ucontext == nullptr)
        return p;
    const greg_t* g = Gregs(ucontext);
    p.instruction = static_cast<uintptr_t>(g[REG_RIP]);
    p.stack = static_cast<uintptr_t>(g[REG_RSP]);
    // CS sits in the low 16 bits of the packed CS/GS/FS slot.
    p.codeSegment = static_cast<unsigned>(g[REG_CSGSFS] & 0xFFFF);
    // A page fault (trap 14) tells in bit 1 of its error code whether it wrote.
    p.write = g[REG_TRAPNO] == 14 && (g[REG_ERR] & 2) != 0;
    return p;
}

void WriteContext(CCrashReportFile& file, const void* ucontext)
{
    file.Text("Context:\r\n");
    if (ucontext == nullptr)
        return;
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    const greg_t* g = uc->uc_mcontext.gregs;
    auto r = [g](int i) { return static_cast<uint64_t>(g[i]); };
    // The same packed slot supplies SegCs (its low 16 bits) and, when the flag below is set,
    // SegSs.
    uint64_t segments = r(REG_CSGSFS);
    // The kernel saves SS in the top 16 bits when it says so in uc_flags.
    constexpr unsigned long kSigcontextSs = 0x2;
    uint64_t ss = (uc->uc_flags & kSigcontextSs) != 0 ? (segments >> 48) & 0xFFFF : 0;
    // The order here fixes the layout: 20 entries make six full rows of three and a last row of
    // two.
    const Register regs[] = {
        {"RDI", r(REG_RDI), 16},    {"RSI", r(REG_RSI), 16}, {"RAX", r(REG_RAX), 16},
        {"RBX", r(REG_RBX), 16},    {"RCX", r(REG_RCX), 16}, {"RDX", r(REG_RDX), 16},
        {"RIP", r(REG_RIP), 16},    {"RBP", r(REG_RBP), 16}, {"SegCs", segments & 0xFFFF, 8},
        {"EFlags", r(REG_EFL), 8},  {"RSP", r(REG_RSP), 16}, {"SegSs", ss, 8},
        {"R8", r(REG_R8), 16},      {"R9", r(REG_R9), 16},   {"R10", r(REG_R10), 16},
        {"R11", r(REG_R11), 16},    {"R12", r(REG_R12), 16}, {"R13", r(REG_R13), 16},
        {"R14", r(REG_R14), 16},    {"R15", r(REG_R15), 16},
    };
    WriteRows(file, regs, sizeof regs / sizeof regs[0]);
}

const char* InstructionPointerLabel()
{
    return "CS:RIP";
}

#elif defined(__aarch64__)

namespace {

// The exception syndrome the kernel appends to the signal frame.
uint64_t Syndrome(const ucontext_t* uc)
{
    constexpr uint32_t kEsrMagic = 0x45535201;
    // The reserved area holds records, each starting with a 4-byte magic and a 4-byte size that
    // covers the whole record, so adding size reaches the next one.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(uc->uc_mcontext.__reserved);
    const unsigned char* end = p + sizeof uc->uc_mcontext.__reserved;
    // Stops when fewer than the 8 header bytes remain inside the area.
    while (p + 8 <= end) {
        uint32_t magic = 0;
        uint32_t size = 0;
        std::memcpy(&magic, p, 4);
        std::memcpy(&size, p + 4, 4);
        // A zero magic ends the list, and a size below 8 could never advance p, so both stop the
        // walk.
        if (magic == 0 || size < 8)
            break;
        // The syndrome record must have room for its 8-byte value after the header.
        if (magic == kEsrMagic && size >= 16) {
            uint64_t esr = 0;
            std::memcpy(&esr, p + 8, 8);
            return esr;
        }
        p += size;
    }
    // With no syndrome record, ReadFaultPoint sees class 0, so write stays false.
    return 0;
}

} // namespace

FaultPoint ReadFaultPoint(const void* ucontext)
{
    FaultPoint p;
    if (ucontext == nullptr)
        return p;
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    p.instruction = uc->uc_mcontext.pc;
    p.stack = uc->uc_mcontext.sp;
    uint64_t esr = Syndrome(uc);
    // The exception class is held in bits 26 and up of the syndrome.
    uint64_t exceptionClass = esr >> 26;
    // Data aborts (classes 0x24, 0x25) tell in bit 6 (WnR) whether they wrote.
    p.write = (exceptionClass == 0x24 || exceptionClass == 0x25) && (esr & (1u << 6)) != 0;
    return p;
}

void WriteContext(CCrashReportFile& file, const void* ucontext)
{
    file.Text("Context:\r\n");
    if (ucontext == nullptr)
        return;
    const auto& m = static_cast<const ucontext_t*>(ucontext)->uc_mcontext;
    static constexpr const char* kNames[29] = {
        "X0",  "X1",  "X2",  "X3",  "X4",  "X5",  "X6",  "X7",  "X8",  "X9",
        "X10", "X11", "X12", "X13", "X14", "X15", "X16", "X17", "X18", "X19",
        "X20", "X21", "X22", "X23", "X24", "X25", "X26", "X27", "X28",
    };
    // 29 X registers plus FP, LR, SP, PC and PState give 34 entries: eleven full rows and a last
    // row of one.
    Register regs[35];
    size_t n = 0;
    // regs[0] to regs[28] are printed as X0 to X28, and regs[29] and regs[30] under their own
    // labels below.
    for (size_t i = 0; i < 29; ++i)
        regs[n++] = {kNames[i], m.regs[i], 16};
    regs[n++] = {"FP", m.regs[29], 16};
    regs[n++] = {"LR", m.regs[30], 16};
    regs[n++] = {"SP", m.sp, 16};
    regs[n++] = {"PC", m.pc, 16};
    regs[n++] = {"PState", m.pstate, 8};
    WriteRows(file, regs, n);
}

const char* InstructionPointerLabel()
{
    return "PC";
}

#else
#error "The crash report knows the registers of x86-64 and AArch64 only"
#endif

} // namespace diagnostics
