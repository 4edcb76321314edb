#pragma once
// Arithmetic on the 32-bit millisecond ticks that bound a capture: its length,
// and where the sound the hook recorded really starts. The tick counter wraps
// after about 49.7 days; a capture that spans the wrap keeps its true length.
#include <cstdint>
#include <string>

// Milliseconds from startTick to endTick (endTick taken as the later one).
int64_t CaptureDuration(uint32_t startTick, uint32_t endTick);

// The tick of the first hook recording (a "*.wav" file of folder, in the order
// the folder lists them, its tick read from the leading digits of its name)
// that lies between startTick and endTick and less than 500 ms after
// startTick; startTick when there is none.
uint32_t FindSoundStartTick(const std::string& folder, uint32_t startTick, uint32_t endTick);
