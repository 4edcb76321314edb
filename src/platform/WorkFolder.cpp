#include "platform/WorkFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string WithSeparator(std::string path)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// A private folder of the current user: created with mode 0700 when missing;
// an existing entry must be a real folder (not a link) owned by the user.
bool MakePrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Removes the entries of the open folder dirFd that match; for "*.*" also the
// subfolders, after clearing them. dirFd is closed.
void ClearOpenFolder(int dirFd, const std::string& pattern, bool everything)
{
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    // Collect first: the folder is changed while it is being read otherwise.
    struct Entry {
        std::string name;
        unsigned char type;
    };
    std::vector<Entry> entries;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (!everything && ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0)
            continue;
        entries.push_back({name, e->d_type});
    }

    const int fd = ::dirfd(dir);
    for (const Entry& entry : entries) {
        bool isDir = entry.type == DT_DIR;
        if (entry.type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isDir) {
            // Files and symbolic links (whatever they point to) go as entries.
            ::unlinkat(fd, entry.name.c_str(), 0);
            continue;
        }
        if (!everything)
            continue; // other patterns delete files only
        // O_NOFOLLOW: should the entry have been swapped for a link since it was
        // listed, the open fails and nothing outside the folder is touched.
        const int sub = ::openat(fd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0)
            ClearOpenFolder(sub, pattern, everything);
        ::unlinkat(fd, entry.name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

} // namespace

std::string GetExecutableBaseName()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.stem().empty())
        return "korvane";
    return exe.stem().string();
}

bool CreateWorkFolder(std::string& out, const std::string& base)
{
    if (!base.empty()) {
        out = WithSeparator(base);
        std::error_code ec;
        fs::create_directories(out, ec);
        return fs::is_directory(out, ec);
    }

    const char* tmp = std::getenv("TMPDIR");
    const std::string tempFolder = WithSeparator(tmp && *tmp ? tmp : "/tmp");
    const std::string name = GetExecutableBaseName();
    for (const std::string& candidate : {name, name + "-" + std::to_string(::geteuid())}) {
        const std::string path = tempFolder + candidate;
        if (MakePrivateFolder(path)) {
            out = path + '/';
            return true;
        }
    }
    out = tempFolder + name + '/';
    return false;
}

bool ClearFolder(const std::string& folder, const std::string& pattern)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ClearOpenFolder(fd, pattern, pattern == "*.*");
    return true;
}
