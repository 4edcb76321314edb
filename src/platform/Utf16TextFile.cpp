/*
 * Converts the program's UTF-8 text into UTF-16LE bytes with CR LF line ends and writes them to a
 * file descriptor. Open gets the descriptor and puts a byte-order mark at the start of an empty
 * file. Write decodes code points, adds bytes through PutUnit and flushes by itself only at 64
 * KiB. Flush and Close write out whatever remains. m_lastWasCr carries over between Write calls,
 * so a "\r\n" split across two calls still gets no extra CR.
 */
#include "platform/Utf16TextFile.h"

#include "platform/FileIo.h"
#include "platform/Utf.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Buffer size in bytes (32768 UTF-16 units) at which Write flushes without being asked.
constexpr size_t kFlushThreshold = 64 * 1024;
} // namespace

Utf16TextFile::~Utf16TextFile()
{
    Close();
}

Utf16TextFile::Utf16TextFile(Utf16TextFile&& other) noexcept
    : m_fd(other.m_fd), m_buffer(std::move(other.m_buffer)), m_lastWasCr(other.m_lastWasCr)
{
    // The source gives up its descriptor, so its destructor closes nothing.
    other.m_fd = -1;
}

Utf16TextFile& Utf16TextFile::operator=(Utf16TextFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_buffer = std::move(other.m_buffer);
        m_lastWasCr = other.m_lastWasCr;
        other.m_fd = -1;
    }
    return *this;
}

bool Utf16TextFile::Open(const std::string& path, Mode mode)
{
    Close();
    // Write mode truncates, so its file size is 0 below and it always gets the mark.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Write ? O_TRUNC : O_APPEND);
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved because close may change errno, and callers read errno after a failed Open.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_fd = fd;
    m_buffer.clear();
    m_lastWasCr = false;
    if (st.st_size == 0) {
        // The UTF-16LE byte-order mark.
        m_buffer.append("\xFF\xFE", 2);
        if (!Flush()) {
            int saved = errno;
            ::close(m_fd);
            m_fd = -1;
            errno = saved;
            return false;
        }
    }
    return true;
}

void Utf16TextFile::PutUnit(char16_t unit)
{
    // Low byte first: little-endian.
    m_buffer.push_back(static_cast<char>(unit & 0xFF));
    m_buffer.push_back(static_cast<char>(unit >> 8));
}

bool Utf16TextFile::Write(std::string_view text)
{
    if (m_fd < 0)
        return false;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = NextCodePoint(text, i);
        // "a\nb" becomes a CR LF b; in "a\r\nb" the CR sets m_lastWasCr, so the LF gets no second
        // CR.
        if (cp == U'\n' && !m_lastWasCr)
            PutUnit(u'\r');
        m_lastWasCr = cp == U'\r';
        // U+1F600: 0xF600 after the subtraction, high unit 0xD800+0x3D = 0xD83D, low unit
        // 0xDC00+0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            PutUnit(static_cast<char16_t>(0xD800 + (cp >> 10)));
            PutUnit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            PutUnit(static_cast<char16_t>(cp));
        }
    }
    if (m_buffer.size() >= kFlushThreshold)
        return Flush();
    return true;
}

bool Utf16TextFile::Flush()
{
    if (m_fd < 0)
        return false;
    bool ok = WriteAll(m_fd, m_buffer.data(), m_buffer.size());
    // Cleared even after a failed write.
    m_buffer.clear();
    return ok;
}

bool Utf16TextFile::Close()
{
    if (m_fd < 0)
        return true;
    bool ok = Flush();
    if (::close(m_fd) != 0)
        ok = false;
    // The descriptor is given up even when the flush or close failed.
    m_fd = -1;
    m_buffer.clear();
    m_lastWasCr = false;
    return ok;
}

} // namespace platform
