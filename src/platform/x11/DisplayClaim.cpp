// Display numbers for a private X server: the choice of a free one and the
// check that the server started on it holds it (see DisplayClaim.h).
#include "platform/x11/DisplayClaim.h"

#include <signal.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/FileUtils.h"

namespace platform::x11 {

namespace {

// The listener of one socket address: its process id, 0 when nobody listens,
// -1 when somebody does who cannot be told.
pid_t ListenerAt(const sockaddr_un& address, socklen_t length)
{
    // Non-blocking: a server whose queue of connections is full would keep a
    // blocking connect waiting.
    const UniqueFd fd = AdoptFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return -1;
    int result;
    do
        result = ::connect(*fd, reinterpret_cast<const sockaddr*>(&address), length);
    while (result != 0 && errno == EINTR);
    if (result != 0)
        return errno == ECONNREFUSED || errno == ENOENT ? 0 : -1;
    // The kernel keeps the credentials of the process that called listen().
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(*fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
        return -1;
    return peer.pid;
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

pid_t CSystemDisplayProbe::Listener(int number)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() + 1 >= sizeof address.sun_path)
        return -1;
    // The abstract name first (clients on Linux try it first too): a leading
    // zero byte, the name, no terminator.
    path.copy(address.sun_path + 1, path.size());
    pid_t listener =
        ListenerAt(address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size()));
    if (listener != 0)
        return listener;
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    return ListenerAt(address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1));
}

int ChooseDisplayNumber(IDisplayProbe& probe, int first, int last)
{
    for (int number = std::max(first, 0); number <= last; ++number)
        if (probe.LiveLockHolder(number) == 0 && probe.Listener(number) == 0)
            return number;
    return -1;
}

DisplayClaim CheckDisplayClaim(IDisplayProbe& probe, int number, pid_t server, bool serverRunning)
{
    if (!serverRunning)
        return DisplayClaim::Lost;
    const pid_t listener = probe.Listener(number);
    if (listener == server)
        return DisplayClaim::Ours;
    // Another server got there first: ours cannot take its socket and ends.
    if (listener > 0)
        return DisplayClaim::Lost;
    return DisplayClaim::Pending;
}

} // namespace platform::x11
