#include "engine/CaptureTicks.h"

#include <strings.h>

#include <filesystem>
#include <system_error>

#include "media/AudioTrackBuilders.h"

namespace fs = std::filesystem;

int64_t CaptureDuration(uint32_t startTick, uint32_t endTick)
{
    return static_cast<uint32_t>(endTick - startTick);
}

uint32_t FindSoundStartTick(const std::string& folder, uint32_t startTick, uint32_t endTick)
{
    const uint32_t span = endTick - startTick;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (::strcasecmp(path.extension().c_str(), ".wav") != 0)
            continue;
        const int64_t value = GetHookWaveTick(path.filename().string());
        if (value > UINT32_MAX)
            continue; // not a tick of this clock
        const uint32_t offset = static_cast<uint32_t>(value) - startTick;
        if (offset <= span && offset < 500)
            return static_cast<uint32_t>(value);
    }
    return startTick;
}
