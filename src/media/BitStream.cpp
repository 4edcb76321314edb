// Bits of a video bitstream, most significant bit first: see BitStream.h.
#include "media/BitStream.h"

namespace media {

void BitWriter::Put(uint64_t value, int bits)
{
    for (int i = bits - 1; i >= 0; --i)
        PutBit(static_cast<int>((value >> i) & 1));
}

void BitWriter::PutBit(int bit)
{
    if (m_used == 0)
        m_bytes.push_back(0);
    if (bit)
        m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_used);
    m_used = (m_used + 1) & 7;
}

void OverwriteBits(std::vector<uint8_t>& data, size_t at, uint64_t value, int bits)
{
    for (int i = bits - 1; i >= 0; --i, ++at) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (at & 7));
        if ((value >> i) & 1)
            data[at >> 3] |= mask;
        else
            data[at >> 3] &= static_cast<uint8_t>(~mask);
    }
}

int BitReader::GetBit()
{
    if (m_bit >= 8 * m_size) {
        m_overrun = true;
        return 0;
    }
    const int bit = (m_data[m_bit >> 3] >> (7 - (m_bit & 7))) & 1;
    ++m_bit;
    return bit;
}

uint32_t BitReader::Get(int bits)
{
    uint32_t value = 0;
    for (int i = 0; i < bits; ++i)
        value = (value << 1) | static_cast<uint32_t>(GetBit());
    return value;
}

} // namespace media
