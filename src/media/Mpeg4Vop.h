#pragma once
// MPEG-4 Part 2 video object planes (VOPs) at the bit level, for still
// pictures: a P-VOP in which no macroblock is coded ("as before"), and the
// time base of an encoded VOP told again relative to the VOP before it in the
// stream, and a key VOP told again at another time.
//
// A VOP's time is its whole seconds, told as the number of seconds since the
// VOP before it (modulo_time_base: that many 1 bits, then a 0), and the rest
// in units of 1/resolution (vop_time_increment, timeIncrementBits wide). A
// group-of-VOPs header sets the seconds afresh.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

struct Mpeg4VopClock {
    int64_t resolution = 0;     // vop_time_increment_resolution (the time base's denominator)
    int timeIncrementBits = 0;  // as the encoder writes it for that resolution
    // The VOP time of a frame whose time is ticks / resolution seconds.
    int64_t Seconds(int64_t ticks) const { return ticks / resolution; }
};

// Bits of vop_time_increment for a resolution, as FFmpeg's encoder and the
// standard size them.
int Mpeg4TimeIncrementBits(int64_t resolution);

// A complete P-VOP (start code to byte-aligning stuffing) that codes none of
// its macroblocks: the decoder shows the picture before it again. ticks is the
// frame's time in 1/resolution seconds; secondsSincePrevious the whole
// seconds since the VOP before it in the stream.
std::vector<uint8_t> MakeUncodedPVop(const Mpeg4VopClock& clock, int64_t ticks, int64_t secondsSincePrevious,
                                     int macroblocks);

// What an encoded packet says about its VOP: found at all, behind a
// group-of-VOPs header (its time base then starts afresh), and its
// modulo_time_base (whole seconds since the VOP before it).
struct Mpeg4VopHeader {
    bool found = false;
    bool afterGroupHeader = false;
    int codingType = -1;  // 0 I, 1 P, 2 B, 3 S
    int64_t secondsSincePrevious = 0;
    int64_t timeIncrement = -1;
};
Mpeg4VopHeader ReadMpeg4VopHeader(const uint8_t* data, size_t size, const Mpeg4VopClock& clock);

// Removes count of the modulo_time_base 1 bits of the packet's VOP (which is
// not behind a group-of-VOPs header), shifting the rest of the VOP up to its
// first video packet and stuffing it to a byte boundary again. False (packet unchanged) when the VOP
// or the bits are not there.
bool DropMpeg4ModuloSeconds(std::vector<uint8_t>& packet, int64_t count);

// An I-VOP behind its group-of-VOPs header, as the encoder writes every key
// frame, told again at ticks / resolution seconds: the header's time code and
// the VOP's vop_time_increment are written over in place (the VOP's own
// seconds stay 0, counted from the header's). Nothing else of a key frame
// depends on when it stands. False (packet unchanged) for any other layout.
bool RetimeMpeg4KeyVop(std::vector<uint8_t>& packet, const Mpeg4VopClock& clock, int64_t ticks);

} // namespace media
