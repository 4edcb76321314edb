#pragma once
// Reading memory of our own process that may not be mapped (a bad instruction
// pointer, a damaged stack) without faulting: the kernel copies it for us and
// reports an unreadable address as an error. Safe inside a signal handler once
// PrepareSafeMemory has run.
#include <cstddef>
#include <cstdint>

namespace diagnostics {

// Opens what the reads need (/proc/self/mem). Call in normal context; calling
// it again is harmless.
void PrepareSafeMemory();

// Copies size bytes at address into out. False when any of them cannot be read
// (out is then undefined).
bool SafeRead(uintptr_t address, void* out, size_t size);

} // namespace diagnostics
