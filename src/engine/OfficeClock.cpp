// The process's office clock (see OfficeClock.h).
#include "engine/OfficeClock.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "diagnostics/Log.h"
#include "platform/Process.h"
#include "vclock/ClockFolders.h"
#include "vclock/VirtualClock.h"

namespace {

constexpr char kClockLibraryName[] = "libkorvane-vclock.so";
// The clock's folder: this prefix and the process's id.
constexpr char kClockFolderPrefix[] = "korvane-clock-";

} // namespace

std::string FindClockLibrary()
{
    const std::string own = platform::GetExecutableFolder();
    if (!own.empty()) {
        for (const std::string& candidate : {own + kClockLibraryName, own + "../lib/korvane/" + kClockLibraryName}) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec))
                return candidate;
        }
    }
    return kClockLibraryName;
}

vclock::CVirtualClock* GetOfficeClock(std::string& error)
{
    static std::mutex lock;
    static std::unique_ptr<vclock::CVirtualClock> clock;
    std::lock_guard guard(lock);
    if (!clock) {
        // A short path: the control socket's name must fit a socket address.
        std::error_code ec;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
        // What a killed run left is tidied up first; a running one's folder
        // stays as it is.
        if (const int removed = vclock::RemoveAbandonedClockFolders(temporary.string(), kClockFolderPrefix))
            LogTrace("\tRemoved %d clock folder(s) that ended runs left in %s", removed, temporary.string());
        const std::filesystem::path folder = temporary / (kClockFolderPrefix + std::to_string(::getpid()));
        clock = vclock::CVirtualClock::Create(folder.string(), error);
    }
    return clock.get();
}
