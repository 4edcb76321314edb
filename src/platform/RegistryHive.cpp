#include "platform/RegistryHive.h"

#include "platform/FileIo.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/LogSink.h"

namespace platform::reg {

namespace {

struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    bool operator==(const FileId& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileId IdOf(const struct stat& st)
{
    FileId id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

struct CachedHive {
    bool valid = false;
    FileId id;
    std::string bytes;                      // the text the snapshot was read from
    std::shared_ptr<const RegTree> tree;
    bool damagedInPlace = false;            // damaged, and could not be set aside
    bool unreadable = false;                // exists but cannot be opened: never overwritten
    int lastWriteErrno = 0;                 // to log a failing folder once
};

// One lock for all hives of this process: the cache, and the order of writers
// within the process. Writers of other processes are kept out by flock().
std::mutex g_lock;
std::map<std::string, CachedHive> g_cache;

std::shared_ptr<const RegTree> EmptyTree()
{
    static const auto empty = std::make_shared<const RegTree>();
    return empty;
}

std::string FolderOf(const std::string& file)
{
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : file.substr(0, slash);
}

bool ReadAll(int fd, std::string& out)
{
    out.clear();
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buffer, static_cast<size_t>(n));
    }
}

// Creates the folder and its missing parents (private to the user).
bool MakeFolders(const std::string& folder)
{
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::string parent = FolderOf(folder);
    if (parent != folder && !MakeFolders(parent))
        return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// The advisory lock of a hive: "<hive>.lock", held while open.
class HiveLock {
public:
    HiveLock(const std::string& file, bool create)
    {
        std::string path = file + ".lock";
        m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
        if (m_fd < 0) {
            m_errno = errno;
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_errno = errno;
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~HiveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);   // releases the lock
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool Held() const { return m_fd >= 0; }
    int Error() const { return m_errno; }

private:
    int m_fd = -1;
    int m_errno = 0;
};

std::string Timestamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// Renames a damaged hive out of the way so that the next write starts afresh.
// Only the very file that was found damaged is moved (its identity is checked
// again under the lock). Returns true when the file is gone from its place.
bool SetAside(const std::string& file, const FileId& damaged, const std::string& reason, bool locked)
{
    std::unique_ptr<HiveLock> lock;
    if (!locked)
        lock = std::make_unique<HiveLock>(file, true);
    struct stat st;
    if (::stat(file.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!(IdOf(st) == damaged))
        return false;   // replaced meanwhile by a writer: read it again
    std::string target = file + ".damaged-" + Timestamp();
    for (int n = 2; ::access(target.c_str(), F_OK) == 0; ++n)
        target = file + ".damaged-" + Timestamp() + "-" + std::to_string(n);
    if (::rename(file.c_str(), target.c_str()) != 0) {
        int err = errno;
        platform::SinkTrace(
            "Settings file '%s' is damaged (%s) and could not be set aside: %s; defaults are used", file,
            reason, std::string(std::strerror(err)));
        return false;
    }
    platform::SinkTrace("Settings file '%s' is damaged (%s); set aside as '%s', defaults are used", file,
                        reason, target);
    return true;
}

// Brings the cache entry up to date with the file. With locked set, the caller
// holds the hive lock and the file's bytes are compared even when its identity
// is unchanged (an inode number may be reused within a timestamp tick).
void Refresh(const std::string& file, CachedHive& entry, bool locked)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat st;
        if (::stat(file.c_str(), &st) != 0) {
            entry.valid = true;
            entry.id = FileId{};
            entry.bytes.clear();
            entry.tree = EmptyTree();
            entry.damagedInPlace = false;
            return;
        }
        if (!locked && entry.valid && entry.id == IdOf(st))
            return;

        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                continue;   // renamed away between stat and open
            // Unreadable (permissions): defaults, without touching the file.
            entry.valid = true;
            entry.id = IdOf(st);
            entry.bytes.clear();
            entry.tree = EmptyTree();
            entry.unreadable = true;
            return;
        }
        entry.unreadable = false;
        struct stat opened;
        std::string bytes;
        bool ok = ::fstat(fd, &opened) == 0 && ReadAll(fd, bytes);
        ::close(fd);
        if (!ok)
            continue;
        FileId id = IdOf(opened);
        if (entry.valid && entry.tree && entry.bytes == bytes && !entry.damagedInPlace && entry.id.exists) {
            entry.id = id;
            return;
        }
        RegParseResult parsed = ParseRegText(bytes);
        if (parsed.ok) {
            entry.valid = true;
            entry.id = id;
            entry.bytes = std::move(bytes);
            entry.tree = std::make_shared<const RegTree>(std::move(parsed.tree));
            entry.damagedInPlace = false;
            return;
        }
        if (entry.valid && entry.damagedInPlace && entry.id == id && !locked)
            return;   // already known to be damaged, already logged
        if (SetAside(file, id, parsed.error, locked)) {
            entry.valid = true;
            entry.id = FileId{};
            entry.bytes.clear();
            entry.tree = EmptyTree();
            entry.damagedInPlace = false;
            return;
        }
        struct stat now;
        if (::stat(file.c_str(), &now) == 0 && IdOf(now) == id) {
            // Could not be moved (read-only folder): use defaults, leave it there.
            entry.valid = true;
            entry.id = id;
            entry.bytes.clear();
            entry.tree = EmptyTree();
            entry.damagedInPlace = true;
            return;
        }
        // Replaced by another writer meanwhile: read the new file.
    }
    entry.valid = false;
    entry.tree = EmptyTree();
}

LSTATUS WriteFailed(const std::string& file, CachedHive& entry, const char* step, int err)
{
    if (entry.lastWriteErrno != err) {
        entry.lastWriteErrno = err;
        platform::SinkTrace("Could not write the settings file '%s' (%s): %s", file, std::string(step),
                            std::string(std::strerror(err)));
    }
    return err == EACCES || err == EPERM || err == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
}

} // namespace

std::shared_ptr<const RegTree> ReadHive(const std::string& file)
{
    std::lock_guard guard(g_lock);
    CachedHive& entry = g_cache[file];
    Refresh(file, entry, false);
    return entry.tree ? entry.tree : EmptyTree();
}

LSTATUS ModifyHive(const std::string& file, const HiveChange& change)
{
    std::lock_guard guard(g_lock);
    CachedHive& entry = g_cache[file];
    std::string folder = FolderOf(file);
    if (!MakeFolders(folder))
        return WriteFailed(file, entry, "folder", errno ? errno : ENOTDIR);
    HiveLock lock(file, true);
    if (!lock.Held())
        return WriteFailed(file, entry, "lock", lock.Error());

    Refresh(file, entry, true);
    if (!entry.valid || entry.unreadable)
        return WriteFailed(file, entry, "read", EACCES);
    RegTree tree = entry.tree ? *entry.tree : RegTree{};
    bool changed = false;
    LSTATUS status = change(tree, changed);
    if (!changed)
        return status;

    std::string text = WriteRegText(tree);
    std::string temp = file + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return WriteFailed(file, entry, "create", errno);
    if (!platform::WriteAll(fd, text) || ::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return WriteFailed(file, entry, "write", err);
    }
    ::close(fd);
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return WriteFailed(file, entry, "replace", err);
    }
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    entry.lastWriteErrno = 0;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0) {
        entry.valid = true;
        entry.id = IdOf(st);
        entry.bytes = std::move(text);
        entry.tree = std::make_shared<const RegTree>(std::move(tree));
        entry.damagedInPlace = false;
    } else {
        entry.valid = false;
    }
    return status;
}

void DropHiveCache()
{
    std::lock_guard guard(g_lock);
    g_cache.clear();
}

} // namespace platform::reg
