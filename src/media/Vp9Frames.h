#pragma once
// VP9 frames at the level of their uncompressed header, for still pictures:
// which reference slots a frame from the encoder refreshes, and a frame that
// shows a slot's picture again (show_existing_frame) without decoding
// anything or changing any decoder state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace media::vp9 {

struct FrameHeader {
    int profile = 0;
    bool key = false;
    bool shown = false;
    uint8_t refreshSlots = 0;  // bit i: slot i holds this frame afterwards
};

// The header of a single encoded frame; nothing for a superframe (several
// frames in one packet), a show_existing_frame, an intra-only frame or bytes
// that are no VP9 frame.
std::optional<FrameHeader> ReadFrameHeader(const uint8_t* data, size_t size);

// The lowest slot a frame refreshes, -1 when it refreshes none.
int FirstSlot(uint8_t refreshSlots);

// A whole frame (one byte in profiles 0-2) that shows the picture of slot again.
std::vector<uint8_t> MakeShowExistingFrame(int profile, int slot);

} // namespace media::vp9
