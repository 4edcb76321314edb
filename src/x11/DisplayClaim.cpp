// Display numbers for a private X server: the choice of a free one and the
// check that the server started on it holds it (see DisplayClaim.h).
#include "x11/DisplayClaim.h"

#include <dirent.h>
#include <signal.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FileUtils.h"

namespace platform::x11 {

namespace {

std::string SocketPath(int number)
{
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

// The inodes of the sockets that listen on the display's abstract name or its
// file, as the kernel lists them for this network namespace.
std::vector<unsigned long> ListeningSockets(int number)
{
    const std::string path = SocketPath(number);
    const std::string abstract = "@" + path;
    constexpr unsigned long kListening = 0x10000;  // __SO_ACCEPTCON
    std::vector<unsigned long> found;
    std::istringstream lines(ReadWholeFile("/proc/net/unix"));
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        // Num RefCount Protocol Flags Type St Inode Path
        std::istringstream fields(line);
        std::string slot, references, protocol, flags, type, state, name;
        unsigned long inode = 0;
        if (!(fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> name))
            continue;
        if ((name == path || name == abstract) && (std::strtoul(flags.c_str(), nullptr, 16) & kListening))
            found.push_back(inode);
    }
    return found;
}

// The inodes of the sockets the process holds.
std::vector<unsigned long> SocketsOf(pid_t pid)
{
    std::vector<unsigned long> sockets;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return sockets;
    while (dirent* entry = readdir(dir.get())) {
        char target[64];
        const ssize_t n = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1)
            sockets.push_back(inode);
    }
    return sockets;
}

// Whether somebody the kernel does not list here answers on the display's
// socket file: a server in another network namespace that shares this /tmp.
// A file that refuses connections was left by a server that ended abruptly;
// the next server on the number replaces it.
bool AnswersOnFile(int number)
{
    const std::string path = SocketPath(number);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return true;
    path.copy(address.sun_path, path.size());
    // Non-blocking: a server whose queue of connections is full would keep a
    // blocking connect waiting.
    const UniqueFd fd = AdoptFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return true;
    int result;
    do
        result = ::connect(*fd, reinterpret_cast<const sockaddr*>(&address),
                           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1));
    while (result != 0 && errno == EINTR);
    return result == 0 || errno == EAGAIN;
}

} // namespace

pid_t CSystemDisplayProbe::LiveLockHolder(int number)
{
    const std::string text = ReadWholeFile("/tmp/.X" + std::to_string(number) + "-lock");
    if (text.empty())
        return 0;
    char* end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || pid <= 0)
        return 0;  // not a lock file a server wrote; the server replaces it
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return 0;  // left behind by a server that ended abruptly
    return static_cast<pid_t>(pid);
}

DisplayListener CSystemDisplayProbe::Listener(int number, pid_t server)
{
    const std::vector<unsigned long> listening = ListeningSockets(number);
    if (listening.empty())
        return AnswersOnFile(number) ? DisplayListener::Other : DisplayListener::Nobody;
    if (server > 0) {
        const std::vector<unsigned long> held = SocketsOf(server);
        for (unsigned long inode : listening)
            if (std::find(held.begin(), held.end(), inode) != held.end())
                return DisplayListener::Process;
    }
    return DisplayListener::Other;
}

int ChooseDisplayNumber(IDisplayProbe& probe, int first, int last)
{
    for (int number = std::max(first, 0); number <= last; ++number)
        if (probe.LiveLockHolder(number) == 0 && probe.Listener(number, 0) == DisplayListener::Nobody)
            return number;
    return -1;
}

DisplayClaim CheckDisplayClaim(IDisplayProbe& probe, int number, pid_t server, bool serverRunning)
{
    if (!serverRunning)
        return DisplayClaim::Lost;
    switch (probe.Listener(number, server)) {
    case DisplayListener::Process:
        return DisplayClaim::Ours;
    case DisplayListener::Other:
        // Another server got there first: ours cannot take its socket and ends.
        return DisplayClaim::Lost;
    case DisplayListener::Nobody:
        break;
    }
    return DisplayClaim::Pending;
}

} // namespace platform::x11
