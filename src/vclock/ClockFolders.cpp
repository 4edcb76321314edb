// Abandoned clock folders (see ClockFolders.h).
#include "vclock/ClockFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vclock/ClockProtocol.h"

namespace vclock {

namespace {

// The owner a folder's clock block names, when the block is one of ours.
bool ReadOwner(const std::string& blockPath, pid_t& pid, std::uint64_t& start)
{
    const int fd = ::open(blockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    void* map = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        st.st_size == static_cast<off_t>(sizeof(ClockBlock)))
        map = ::mmap(nullptr, sizeof(ClockBlock), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return false;
    const auto* block = static_cast<const ClockBlock*>(map);
    const bool ours = block->magic == kMagic && block->version == kVersion;
    pid = static_cast<pid_t>(block->ownerPid);
    start = block->ownerStart;
    ::munmap(map, sizeof(ClockBlock));
    return ours;
}

} // namespace

std::uint64_t ProcessStartTicks(pid_t pid)
{
    if (pid <= 0)
        return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    // The program's name (field 2) may hold spaces and parentheses: the
    // fields are counted from its closing parenthesis, the last one.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    std::uint64_t start = 0;
    for (int k = 3; k <= 22 && fields >> field; ++k) {
        // A process that has ended and waits to be reaped holds its id only.
        if (k == 3 && field == "Z")
            return 0;
        if (k == 22)
            start = std::strtoull(field.c_str(), nullptr, 10);
    }
    return start;
}

int RemoveAbandonedClockFolders(const std::string& parent, const std::string& prefix)
{
    DIR* dir = ::opendir(parent.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string::npos || name.size() > prefix.size() + 9)
            continue;
        const pid_t named = static_cast<pid_t>(std::atol(name.c_str() + prefix.size()));
        const std::string folder = parent + "/" + name;
        struct stat st;
        if (named <= 0 || named == ::getpid() || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid())
            continue;
        pid_t owner = 0;
        std::uint64_t start = 0;
        if (!ReadOwner(folder + "/" + kBlockFile, owner, start) || owner != named)
            continue;
        // The owner runs: a process of that id that started when the owner
        // did (or, where the owner's start is not known, any of that id).
        const std::uint64_t running = ProcessStartTicks(owner);
        if (running != 0 && (start == 0 || running == start))
            continue;
        std::error_code ec;
        if (std::filesystem::remove_all(folder, ec) > 0 && !ec)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace vclock
