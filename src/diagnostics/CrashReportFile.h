#pragma once
// The crash report's file: UTF-16 little-endian text with one byte-order mark,
// written through a fixed buffer of 81,920 UTF-16 units that goes to the file
// whenever it holds more than 80,896 units before the next append, and at the
// end. Every call is safe inside a signal handler: the buffer is part of the
// object (keep the object in static storage), texts are converted from UTF-8
// by hand and written with write(2).
//
// Texts are written as given; the report's lines end in "\r\n" in the texts
// themselves.
#include <cstddef>

#include "diagnostics/SafeFormat.h"

namespace diagnostics {

class CCrashReportFile {
public:
    static constexpr size_t kCapacity = 81920;
    static constexpr size_t kFlushMark = 80896;

    // Takes over fd (an empty file open for writing) and buffers the byte-order
    // mark as the first character.
    void Begin(int fd);
    bool IsOpen() const { return m_fd >= 0; }

    // Appends UTF-8 text; a malformed sequence becomes U+FFFD.
    void Text(const char* utf8);
    void Text(const char* utf8, size_t length);

    template <typename... Args>
    void Format(const char* format, const Args&... args)
    {
        size_t n = SafeFormat(m_scratch, sizeof m_scratch, format, args...);
        Text(m_scratch, n);
    }

    // Writes out the buffer and closes the file. False when any write failed.
    bool Finish();

private:
    void Unit(char16_t unit);
    void Flush();

    int m_fd = -1;
    bool m_failed = false;
    size_t m_used = 0;
    char16_t m_units[kCapacity];
    char m_scratch[8192];
};

} // namespace diagnostics
