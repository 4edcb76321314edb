// The media description loader on arbitrary file contents: whatever the file
// holds, loading, shifting, sorting and layering end without a fault, and the
// results keep their invariants.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/MMLayers.h"
#include "media/MediaInfo.h"
#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data)
        return 0;
    // The first byte picks the base tick, so that both tick 0 (missing sections
    // count) and a real tick are exercised.
    uint32_t base = size > 0 && (data[0] & 1) ? 1000000u : 0u;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    platform::CIniFile ini;
    ini.Parse(text);
    CFFMediaInfoArray media;
    media.LoadMediaHookIni(ini, base, MediaRect {10, 20, 810, 620});

    if (media.GetItemCount() != static_cast<int32_t>(media.GetSize()))
        std::abort();
    int32_t movies = 0;
    for (size_t i = 0; i < media.GetSize(); ++i) {
        const CFFMediaInfo& item = *media[i];
        if (item.path.empty() || item.mediaType == kMediaTypeNone)
            std::abort();
        if (item.mediaType == kMediaTypeMovie) {
            ++movies;
            if (item.left < 0 || item.top < 0 || item.width < 0 || item.height < 0 || item.left + item.width > 800 ||
                item.top + item.height > 600)
                std::abort();
        }
    }
    if (movies != media.GetMovieCount())
        std::abort();

    media.ShiftTimes(media.GetFirstStart() >= 500 ? -499 : 1 - media.GetFirstStart());
    media.SortByStart();
    for (size_t i = 1; i < media.GetSize(); ++i)
        if (media[i - 1]->start > media[i]->start)
            std::abort();

    CMMLayersArray layers;
    int32_t sounds = 0;
    int32_t count = layers.BuildLayers(media, sounds);
    size_t placed = 0;
    for (size_t l = 0; l < layers.GetSize(); ++l)
        placed += layers[l].size();
    if (count != static_cast<int32_t>(layers.GetSize()) || placed != static_cast<size_t>(sounds))
        std::abort();
    return 0;
}
