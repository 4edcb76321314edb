#pragma once
// The loaded modules (the executable and its shared objects) for the crash
// report: which one holds an address, and the report's module list. Walks the
// loader's list with dl_iterate_phdr, reads module memory through SafeRead and
// file facts with stat/readlink, so that both work inside a signal handler.
// (The walk takes the loader's lock: a fault in another thread that holds it
// while loading a library would make the report wait for that thread.)
#include <cstddef>
#include <cstdint>

#include "diagnostics/CrashReportFile.h"

namespace diagnostics {

// What the report says about our own executable, whose ELF file carries no
// version resource.
struct ProgramIdentity {
    const char* path = "";        // full path of the executable
    const char* company = "";
    const char* product = "";
    const char* description = "";
    unsigned version[4] = {};
    long utcOffset = 0;           // for the file times
};

// Copies the file name (without folder) of the module whose mapped image
// contains address into out; "Unknown" when no module does.
void ModuleNameAt(uintptr_t address, const ProgramIdentity& program, char* out, size_t capacity);

// Writes "Module <n>" blocks for every loaded module that has a file name and
// an ELF header at its base.
void WriteModuleList(CCrashReportFile& file, const ProgramIdentity& program);

} // namespace diagnostics
