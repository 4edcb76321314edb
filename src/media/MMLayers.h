#pragma once
// Sound items of the media description distributed over layers in which no two
// items overlap in time, so that each layer can be laid out as one track and the
// layers mixed.
#include <cstddef>
#include <cstdint>
#include <vector>

class CFFMediaInfoArray;

class CMMLayersArray {
public:
    using Layer = std::vector<uint32_t>; // indexes into the media array

    // Puts every sound item, in array order, into the first layer where it
    // overlaps nothing (closed intervals: items that touch overlap), or into a new
    // layer. Returns the number of layers; soundCount = number of sound items.
    int32_t BuildLayers(const CFFMediaInfoArray& media, int32_t& soundCount);

    size_t GetSize() const { return m_layers.size(); }
    bool IsEmpty() const { return m_layers.empty(); }
    const Layer& GetAt(size_t index) const { return m_layers[index]; }
    const Layer& operator[](size_t index) const { return m_layers[index]; }
    void RemoveAll() { m_layers.clear(); }

private:
    std::vector<Layer> m_layers;
};
