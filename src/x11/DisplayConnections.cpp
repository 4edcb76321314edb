// Shared display connections and the search for application windows (see DisplayConnections.h).
#include "x11/DisplayConnections.h"

#include <map>
#include <mutex>

namespace platform::x11 {

std::shared_ptr<CXDisplay> GetDisplayConnection(const std::string& display)
{
    // Kept for the whole run (never destroyed at exit, when the displays may
    // already be gone).
    static std::mutex mutex;
    static auto* connections = new std::map<std::string, std::shared_ptr<CXDisplay>>;
    std::lock_guard<std::mutex> lock(mutex);
    auto& connection = (*connections)[display];
    if (!connection)
        connection = std::make_shared<CXDisplay>(display);
    return connection;
}

std::vector<TopLevelWindow> GetApplicationWindows(const std::string& display)
{
    std::vector<TopLevelWindow> result;
    for (auto& w : GetDisplayConnection(display)->ListTopLevelWindows())
        if (w.mapped && !w.className.empty())
            result.push_back(std::move(w));
    return result;
}

XWindowId FindTopLevelFrame(const std::string& display, const std::string& frameClass,
                            const std::string& anyInstance, std::string& tried)
{
    auto connection = GetDisplayConnection(display);
    tried = frameClass;
    if (XWindowId frame = connection->FindTopLevelByClass(frameClass))
        return frame;
    tried = anyInstance;
    return connection->FindTopLevelByClass(anyInstance, true);
}

} // namespace platform::x11
