#pragma once
// Bits of a video bitstream, most significant bit first: a writer that packs
// fixed-width values into bytes and a reader that takes them out again. The
// codecs' own codes (Exp-Golomb, start codes, stuffing) are built on these.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

class BitWriter {
public:
    void Put(uint64_t value, int bits);
    void PutBit(int bit);
    bool ByteAligned() const { return m_used == 0; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    int m_used = 0;  // bits used of the last byte
};

// Writes value's low bits over the bits of data from bit position at on (the
// bits must lie inside data): a field of fixed width told anew in place.
void OverwriteBits(std::vector<uint8_t>& data, size_t at, uint64_t value, int bits);

// Reading past the end sets a flag and gives 0 bits instead of failing at once.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t Get(int bits);
    int GetBit();
    size_t Position() const { return m_bit; }
    bool Overrun() const { return m_overrun; }

protected:
    void SetOverrun() { m_overrun = true; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_bit = 0;
    bool m_overrun = false;
};

} // namespace media
