// Playlist decoding on arbitrary bytes: never crashes, never allocates beyond the
// input, and whatever it accepts survives writing and reading again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "VelmoraLib/include/Playlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> paths;
    PlaylistStatus status = DecodePlaylist(bytes, paths);
    if (status != PlaylistStatus::Ok) {
        if (!paths.empty())
            std::abort();
        return 0;
    }
    // Every entry takes at least one byte.
    if (paths.size() > size)
        std::abort();
    std::vector<std::string> again;
    if (DecodePlaylist(EncodePlaylist(paths), again) != PlaylistStatus::Ok || again != paths)
        std::abort();
    return 0;
}
