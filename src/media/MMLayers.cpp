/*
 * Spreads sound items over layers by first fit, checking each new item against every item already
 * in a layer, so a layer never holds two items that overlap in time.
 */
#include "media/MMLayers.h"

#include "media/MediaInfo.h"

namespace {

bool Within(int64_t value, const CFFMediaInfo& item)
{
    return item.start <= value && value <= item.end;
}

bool Overlap(const CFFMediaInfo& a, const CFFMediaInfo& b)
{
    // Closed intervals overlap when an endpoint of either lies in the other; [0,100] and [100,200]
    // overlap because 100 is in both.
    return Within(a.start, b) || Within(a.end, b) || Within(b.start, a) || Within(b.end, a);
}

} // namespace

int32_t CMMLayersArray::BuildLayers(const CFFMediaInfoArray& media, int32_t& soundCount)
{
    m_layers.clear();
    soundCount = 0;
    for (size_t i = 0; i < media.GetSize(); ++i) {
        const CFFMediaInfo& item = *media[i];
        if (item.mediaType != kMediaTypeSound)
            continue;
        ++soundCount;
        bool placed = false;
        // Example: sounds [0,100], [50,150], [120,200] go to layers 0, 1, 0, since [120,200]
        // overlaps nothing in layer 0.
        for (auto& layer : m_layers) {
            bool fits = true;
            for (uint32_t other : layer)
                if (Overlap(item, *media[other])) {
                    fits = false;
                    break;
                }
            if (fits) {
                layer.push_back(static_cast<uint32_t>(i));
                placed = true;
                break;
            }
        }
        if (!placed)
            m_layers.push_back(Layer {static_cast<uint32_t>(i)});
    }
    return static_cast<int32_t>(m_layers.size());
}
