// File and path helpers on the system's own calls (see FileUtils.h).
#include "platform/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

void FdCloser::operator()(int* fd) const
{
    ::close(*fd);
    delete fd;
}

UniqueFd AdoptFd(int fd)
{
    return fd < 0 ? UniqueFd() : UniqueFd(new int(fd));
}

bool FolderExists(const std::string& path)
{
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return access(path.c_str(), X_OK) == 0;
}

std::string GetModuleFolder()
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            size_t slash = path.rfind('/');
            return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string ReadWholeFile(const std::string& path)
{
    const UniqueFd fd = AdoptFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return {};
    // Read in large pieces, into a buffer sized by what the file says it holds
    // (a /proc file says 0 and grows as it is read).
    struct stat st {};
    const size_t expected = ::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
    std::string text(std::max<size_t>(expected + 1, 4096), '\0');
    size_t used = 0;
    for (;;) {
        if (used == text.size())
            text.resize(text.size() * 2);
        const ssize_t n = ::read(*fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0) {
            text.resize(used);
            return text;
        }
        used += static_cast<size_t>(n);
    }
}

uint32_t GetFileSize32(const std::string& path)
{
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size));
}

std::string GetFileTitle(std::string_view path)
{
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..")
        return std::string(name);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name);
    return std::string(name.substr(0, dot));
}

bool ToAnsiPath(std::string_view path, char* buffer, size_t bufferSize)
{
    if (!buffer || bufferSize == 0)
        return false;
    size_t len = path.size();
    bool fits = len < bufferSize;
    if (!fits) {
        len = bufferSize - 1;
        // Never leave half a UTF-8 sequence at the end.
        while (len > 0 && (static_cast<unsigned char>(path[len]) & 0xC0) == 0x80)
            --len;
    }
    std::memcpy(buffer, path.data(), len);
    buffer[len] = '\0';
    return fits;
}
