#include "pulse/SoundEndpoint.h"

#include <unistd.h>

#include <cstdlib>

#include "pulse/PulseConnection.h"

namespace pulse {

std::string OwnSinkName()
{
    return "korvane_" + std::to_string(::getpid());
}

std::string PrivateDaemonFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/korvane-pulse-" + std::to_string(::getuid()) + "-" + std::to_string(::getpid());
}

std::string PrivateServerString()
{
    return "unix:" + PrivateDaemonFolder() + "/native";
}

std::string ReachableUserServer(int timeoutMs)
{
    CPulseConnection connection;
    std::string error;
    if (!connection.Connect({}, timeoutMs, error))
        return {};
    std::string server = connection.ServerString();
    // Our own private daemon is not the user's server (it is reachable by
    // default only when PULSE_SERVER names it).
    return server == PrivateServerString() ? std::string() : server;
}

std::vector<std::string> SoundClientEnvironment()
{
    std::string servers = ReachableUserServer(3000);
    if (!servers.empty())
        servers += ' ';
    servers += PrivateServerString();
    return {"PULSE_SERVER=" + servers, "PULSE_SINK=" + OwnSinkName()};
}

} // namespace pulse
