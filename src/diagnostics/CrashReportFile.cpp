// The crash report's buffered UTF-16LE file (see CrashReportFile.h).
#include "diagnostics/CrashReportFile.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "platform/Utf.h"

namespace diagnostics {

void CCrashReportFile::Begin(int fd)
{
    m_fd = fd;
    m_failed = false;
    m_used = 0;
    // The byte-order mark is buffered like any other unit, so Flush writes it first as FF FE.
    Unit(0xFEFF);
}

void CCrashReportFile::Text(const char* utf8)
{
    Text(utf8, utf8 != nullptr ? std::strlen(utf8) : 0);
}

void CCrashReportFile::Text(const char* utf8, size_t length)
{
    // Before Begin or after Finish, m_fd is negative and all text is dropped.
    if (m_fd < 0 || utf8 == nullptr)
        return;
    // At most 1024 units remain free above the mark. Longer texts are still split by the capacity
    // check in Unit.
    if (m_used > kFlushMark)
        Flush();
    std::string_view text(utf8, length);
    size_t i = 0;
    while (i < text.size()) {
        char32_t cp = platform::NextCodePoint(text, i);
        // Code points above the BMP become a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D
        // and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            Unit(static_cast<char16_t>(0xD800 + (cp >> 10)));
            Unit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            Unit(static_cast<char16_t>(cp));
        }
    }
}

void CCrashReportFile::Unit(char16_t unit)
{
    if (m_used == kCapacity)
        Flush();
    m_units[m_used++] = unit;
}

void CCrashReportFile::Flush()
{
    unsigned char bytes[4096];
    size_t done = 0;
    while (done < m_used) {
        size_t n = 0;
        // Packs up to 2048 units into a 4096-byte chunk, low byte first.
        for (; done < m_used && n + 2 <= sizeof bytes; ++done) {
            bytes[n++] = static_cast<unsigned char>(m_units[done] & 0xFF);
            bytes[n++] = static_cast<unsigned char>(m_units[done] >> 8);
        }
        size_t written = 0;
        while (written < n) {
            ssize_t w = ::write(m_fd, bytes + written, n - written);
            if (w < 0 && errno == EINTR)
                continue;
            // A zero or failed write marks the file failed and drops the rest of this chunk; later
            // chunks are still tried.
            if (w <= 0) {
                m_failed = true;
                break;
            }
            written += static_cast<size_t>(w);
        }
    }
    // The buffer is emptied even when writes failed, so units that were not written are lost.
    m_used = 0;
}

bool CCrashReportFile::Finish()
{
    if (m_fd < 0)
        return false;
    Flush();
    // A close interrupted by a signal is not counted as a failure.
    if (::close(m_fd) != 0 && errno != EINTR)
        m_failed = true;
    // After this, Text appends nothing and a second Finish returns false.
    m_fd = -1;
    return !m_failed;
}

} // namespace diagnostics
