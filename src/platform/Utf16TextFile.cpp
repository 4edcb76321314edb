#include "platform/Utf16TextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr size_t kFlushThreshold = 64 * 1024;
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i] and advances i; a malformed sequence yields
// U+FFFD and i points past its first byte.
char32_t NextCodePoint(std::string_view text, size_t& i)
{
    auto b0 = static_cast<unsigned char>(text[i++]);
    if (b0 < 0x80)
        return b0;
    int extra;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; min = 0x10000; }
    else return kReplacement;
    size_t j = i;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= text.size())
            return kReplacement;
        auto b = static_cast<unsigned char>(text[j]);
        if ((b & 0xC0) != 0x80)
            return kReplacement;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    i = j;
    return cp;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

Utf16TextFile::~Utf16TextFile()
{
    Close();
}

Utf16TextFile::Utf16TextFile(Utf16TextFile&& other) noexcept
    : m_fd(other.m_fd), m_buffer(std::move(other.m_buffer)), m_lastWasCr(other.m_lastWasCr)
{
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
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Write ? O_TRUNC : O_APPEND);
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    m_fd = fd;
    m_buffer.clear();
    m_lastWasCr = false;
    if (st.st_size == 0) {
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
    m_buffer.push_back(static_cast<char>(unit & 0xFF));
    m_buffer.push_back(static_cast<char>(unit >> 8));
}

bool Utf16TextFile::Write(std::string_view text)
{
    if (m_fd < 0)
        return false;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = NextCodePoint(text, i);
        if (cp == U'\n' && !m_lastWasCr)
            PutUnit(u'\r');
        m_lastWasCr = cp == U'\r';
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
    m_fd = -1;
    m_buffer.clear();
    m_lastWasCr = false;
    return ok;
}

} // namespace platform
