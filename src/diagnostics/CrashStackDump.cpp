// Stack dump of the crash report (see CrashStackDump.h).
#include "diagnostics/CrashStackDump.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "diagnostics/SafeMemory.h"

namespace diagnostics {
namespace {

constexpr size_t kMaxBytes = 12 * 1024;
constexpr size_t kWordsPerLine = 2;
constexpr size_t kLineBytes = kWordsPerLine * 8;

uintptr_t ParseHex(const char*& p)
{
    uintptr_t v = 0;
    for (;; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
        else
            return v;
    }
}

struct Mapping {
    uintptr_t begin = 0;
    uintptr_t end = 0;
};

// The mapping that holds address, else the nearest one above it, read line by
// line from /proc/self/maps; an empty mapping when there is none or the table
// cannot be read.
Mapping MappingAtOrAbove(uintptr_t address)
{
    Mapping found;
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return found;
    char chunk[4096];
    char line[512];
    size_t lineLength = 0;
    bool done = false;
    while (!done) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n && !done; ++i) {
            if (chunk[i] != '\n') {
                if (lineLength + 1 < sizeof line)
                    line[lineLength++] = chunk[i];
                continue;
            }
            line[lineLength] = '\0';
            lineLength = 0;
            const char* p = line;
            uintptr_t from = ParseHex(p);
            if (*p != '-')
                continue;
            ++p;
            uintptr_t to = ParseHex(p);
            // The table is sorted by address: the first mapping that ends above
            // the address is the one.
            if (to > address) {
                found = {from, to};
                done = true;
            }
        }
    }
    ::close(fd);
    return found;
}

} // namespace

void WriteStackDump(CCrashReportFile& file, uintptr_t stackPointer)
{
    file.Text("\r\n\r\nStack:\r\n");
    uintptr_t from = stackPointer & ~static_cast<uintptr_t>(7);
    Mapping stack = MappingAtOrAbove(from);
    // A stack that overflowed leaves the pointer below the stack's mapping, in
    // the guard gap: the dump starts where the stack begins.
    constexpr uintptr_t kGuardGap = 1024 * 1024;
    if (stack.end != 0 && stack.begin > from && stack.begin - from <= kGuardGap)
        from = stack.begin;
    uintptr_t top = stack.begin <= from ? stack.end : 0;
    // Without the table, read on until memory ends or the limit is reached.
    uintptr_t to = from + kMaxBytes;
    if (top > from && top < to)
        to = top;

    for (uintptr_t line = from; line < to; line += kLineBytes) {
        size_t bytes = to - line < kLineBytes ? static_cast<size_t>(to - line) : kLineBytes;
        unsigned char data[kLineBytes];
        if (!SafeRead(line, data, bytes)) {
            // Memory that ends where the maps table said it goes on is a fault.
            if (line == from || top != 0)
                file.Text("Exception encountered during stack dump.\r\n");
            break;
        }
        file.Format("0x%016llx: ", static_cast<uint64_t>(line));
        size_t words = bytes / 8;
        for (size_t w = 0; w < kWordsPerLine; ++w) {
            if (w < words) {
                uint64_t word = 0;
                std::memcpy(&word, data + w * 8, 8);
                file.Format("%016llx ", word);
            } else {
                file.Text("                 ");
            }
        }
        char text[kLineBytes + 1];
        for (size_t i = 0; i < words * 8; ++i)
            text[i] = data[i] < 32 || data[i] > 126 ? '.' : static_cast<char>(data[i]);
        text[words * 8] = '\0';
        file.Text(text);
        file.Text("\r\n");
    }
    file.Text("\r\n");
}

} // namespace diagnostics
