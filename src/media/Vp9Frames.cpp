// VP9 uncompressed frame headers: reading a frame's reference refreshes and
// writing show_existing_frame frames.
#include "media/Vp9Frames.h"

#include <utility>

#include "media/BitStream.h"

namespace media::vp9 {

namespace {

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
    BitReader bits(data, size);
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
    BitWriter bits;
    bits.Put(0b10, 2);
    bits.PutBit(profile & 1);
    bits.PutBit((profile >> 1) & 1);
    if (profile == 3)
        bits.PutBit(0);
    bits.PutBit(1);
    bits.Put(static_cast<uint32_t>(slot & 7), 3);
    return std::move(bits.Bytes());
}

} // namespace media::vp9
