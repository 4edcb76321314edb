#pragma once
// The lock a batch holds on a row while it converts it, so that two tasks given
// the same row never write the same video: an advisory lock (flock) on a file
// beside the row's record. The kernel drops it when its holder ends however it
// ends (SIGKILL, a lost node's process gone), so no stale lock is ever left to
// clean up; the lock file itself stays.
#include <string>

namespace batch {

class CRowLock {
public:
    CRowLock() = default;
    CRowLock(const CRowLock&) = delete;
    CRowLock& operator=(const CRowLock&) = delete;
    ~CRowLock();

    enum class Result { Locked, Busy, Error };
    // Tries once, without waiting.
    Result TryLock(const std::string& path, std::string& error);
    void Unlock();
    bool IsLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace batch
