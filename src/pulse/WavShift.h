#pragma once
// Moves the start of a PCM WAV file in time: cuts its first milliseconds off, or
// puts silence in front of it, so that its first sample falls on a chosen
// moment. The file is rewritten beside itself and replaces the old one only
// when complete.
#include <cstdint>
#include <string>

namespace pulse {

// shiftMs > 0 cuts that much from the front (all of it when the file is
// shorter); shiftMs < 0 puts that much silence in front; 0 leaves the file as
// it is. False with a reason (the file is then unchanged).
bool ShiftWavStart(const std::string& path, int64_t shiftMs, std::string& error);

} // namespace pulse
