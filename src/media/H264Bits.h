#pragma once
// H.264 bitstreams at the bit level: reading and writing RBSP bits (fixed
// width and Exp-Golomb codes), emulation prevention between a NAL unit's
// payload and its bytes in the stream, and the NAL units of a packet (Annex B
// start codes or length prefixes).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "media/BitStream.h"

namespace media::h264 {

// RBSP bits with the Exp-Golomb codes.
class BitWriter : public media::BitWriter {
public:
    void PutUe(uint32_t value);
    void PutSe(int32_t value);
};

class BitReader : public media::BitReader {
public:
    using media::BitReader::BitReader;
    uint32_t GetUe();
    int32_t GetSe();
};

// The RBSP of a NAL unit's bytes (after its header) without the emulation
// prevention bytes, and back.
std::vector<uint8_t> Unescape(const uint8_t* data, size_t size);
void AppendEscaped(std::vector<uint8_t>& out, const uint8_t* rbsp, size_t size);

// One NAL unit of a packet: where its bytes (header first) start and how
// many there are; start codes, length prefixes and zeros between units are
// not part of it.
struct NalUnit {
    size_t offset = 0;
    size_t size = 0;
    int Type(const uint8_t* packet) const { return packet[offset] & 0x1F; }
};

// True when the packet starts with an Annex B start code.
bool IsAnnexB(const uint8_t* data, size_t size);
// The packet's NAL units: by start codes when lengthSize is 0, else by
// big-endian length prefixes of that many bytes. Nothing when the packet does
// not split cleanly.
std::optional<std::vector<NalUnit>> SplitNalUnits(const uint8_t* data, size_t size, int lengthSize);

} // namespace media::h264
