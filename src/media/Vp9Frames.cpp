// VP9 uncompressed frame headers: reading a frame's reference refreshes and
// writing show_existing_frame frames.
#include "media/Vp9Frames.h"

namespace media::vp9 {

namespace {

class Bits {
public:
    Bits(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t Get(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            int bit = 0;
            if (m_bit < 8 * m_size)
                bit = (m_data[m_bit >> 3] >> (7 - (m_bit & 7))) & 1;
            else
                m_overrun = true;
            ++m_bit;
            value = (value << 1) | static_cast<uint32_t>(bit);
        }
        return value;
    }
    bool Overrun() const { return m_overrun; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_bit = 0;
    bool m_overrun = false;
};

// A superframe ends in an index whose first and last bytes are the same
// marker 110mmsss (frames sss + 1, size bytes mm + 1 each).
bool IsSuperframe(const uint8_t* data, size_t size)
{
    const uint8_t marker = data[size - 1];
    if ((marker & 0xE0) != 0xC0)
        return false;
    const size_t frames = (marker & 7) + 1u;
    const size_t sizeBytes = ((marker >> 3) & 3) + 1u;
    const size_t indexSize = 2 + sizeBytes * frames;
    return size >= indexSize && data[size - indexSize] == marker;
}

} // namespace

std::optional<FrameHeader> ReadFrameHeader(const uint8_t* data, size_t size)
{
    if (!data || size == 0 || IsSuperframe(data, size))
        return std::nullopt;
    Bits bits(data, size);
    if (bits.Get(2) != 2)  // frame_marker
        return std::nullopt;
    FrameHeader header;
    const uint32_t low = bits.Get(1);
    header.profile = static_cast<int>((bits.Get(1) << 1) | low);
    if (header.profile == 3 && bits.Get(1) != 0)
        return std::nullopt;
    if (bits.Get(1))  // show_existing_frame
        return std::nullopt;
    header.key = bits.Get(1) == 0;  // frame_type
    header.shown = bits.Get(1) != 0;
    const bool errorResilient = bits.Get(1) != 0;
    if (header.key) {
        header.refreshSlots = 0xFF;
    } else {
        const bool intraOnly = header.shown ? false : bits.Get(1) != 0;
        if (intraOnly)
            return std::nullopt;
        if (!errorResilient)
            bits.Get(2);  // reset_frame_context
        header.refreshSlots = static_cast<uint8_t>(bits.Get(8));
    }
    if (bits.Overrun())
        return std::nullopt;
    return header;
}

int FirstSlot(uint8_t refreshSlots)
{
    for (int slot = 0; slot < 8; ++slot)
        if (refreshSlots & (1u << slot))
            return slot;
    return -1;
}

std::vector<uint8_t> MakeShowExistingFrame(int profile, int slot)
{
    // frame_marker 10, profile (low bit first), a reserved 0 in profile 3,
    // show_existing_frame 1, frame_to_show_map_idx; zeros to the byte's end.
    uint32_t bits = 0b10;
    int count = 2;
    bits = (bits << 1) | static_cast<uint32_t>(profile & 1);
    bits = (bits << 1) | static_cast<uint32_t>((profile >> 1) & 1);
    count += 2;
    if (profile == 3) {
        bits <<= 1;
        ++count;
    }
    bits = (bits << 1) | 1u;
    bits = (bits << 3) | static_cast<uint32_t>(slot & 7);
    count += 4;
    std::vector<uint8_t> frame;
    const int bytes = (count + 7) / 8;
    bits <<= 8 * bytes - count;
    for (int i = bytes - 1; i >= 0; --i)
        frame.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return frame;
}

} // namespace media::vp9
