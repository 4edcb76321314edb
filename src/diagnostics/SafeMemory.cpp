// Fault-free reads of our own memory (see SafeMemory.h).
#include "diagnostics/SafeMemory.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace diagnostics {
namespace {

// Descriptor for /proc/self/mem, -1 until PrepareSafeMemory opens it; SafeRead only loads it,
// taking no lock.
std::atomic<int> g_memFd {-1};

} // namespace

void PrepareSafeMemory()
{
    if (g_memFd.load() >= 0)
        return;
    int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    int expected = -1;
    // When two threads race, the loser closes its own descriptor so only one stays open.
    if (fd >= 0 && !g_memFd.compare_exchange_strong(expected, fd))
        ::close(fd);
}

bool SafeRead(uintptr_t address, void* out, size_t size)
{
    if (size == 0)
        return true;
    // Rejects ranges that wrap past the top of the address space.
    if (address + size < address)
        return false;
    // process_vm_readv needs no descriptor; /proc/self/mem serves where a
    // sandbox forbids the system call.
    iovec local {out, size};
    iovec remote {reinterpret_cast<void*>(address), size};
    ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (n == static_cast<ssize_t>(size))
        return true;
    // A short read or any other error ends here; only ENOSYS and EPERM fall back to the
    // descriptor.
    if (n >= 0 || (errno != ENOSYS && errno != EPERM))
        return false;
    int fd = g_memFd.load(std::memory_order_relaxed);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        // pread may return fewer bytes, so the loop resumes at the next offset; an interrupted
        // call is retried and a zero-byte read fails.
        ssize_t r = ::pread(fd, static_cast<char*>(out) + done, size - done, static_cast<off_t>(address + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

} // namespace diagnostics
