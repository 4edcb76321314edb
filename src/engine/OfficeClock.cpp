// The process's office clock (see OfficeClock.h).
#include "engine/OfficeClock.h"

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/Process.h"
#include "vclock/VirtualClock.h"

namespace {

constexpr char kClockLibraryName[] = "libkorvane-vclock.so";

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
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path(ec) / ("korvane-clock-" + std::to_string(::getpid()));
        clock = vclock::CVirtualClock::Create(folder.string(), error);
    }
    return clock.get();
}
