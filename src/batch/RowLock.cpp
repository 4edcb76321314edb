// The per-row lock of a batch (see RowLock.h).
#include "batch/RowLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace batch {

CRowLock::~CRowLock()
{
    Unlock();
}

CRowLock::Result CRowLock::TryLock(const std::string& path, std::string& error)
{
    Unlock();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return Result::Error;
    }
    int rc;
    do
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            return Result::Busy;
        error = path + ": " + std::strerror(code);
        return Result::Error;
    }
    m_fd = fd;
    return Result::Locked;
}

void CRowLock::Unlock()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace batch
