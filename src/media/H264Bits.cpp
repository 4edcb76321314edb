// H.264 RBSP bit reading and writing, emulation prevention and NAL unit
// splitting.
#include "media/H264Bits.h"

namespace media::h264 {

void BitWriter::PutUe(uint32_t value)
{
    // codeNum + 1 in binary, preceded by one 0 bit less than its length.
    const uint64_t code = static_cast<uint64_t>(value) + 1;
    int length = 0;
    while ((code >> length) > 1)
        ++length;
    for (int i = 0; i < length; ++i)
        PutBit(0);
    for (int i = length; i >= 0; --i)
        PutBit(static_cast<int>((code >> i) & 1));
}

void BitWriter::PutSe(int32_t value)
{
    const int64_t v = value;
    PutUe(static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
}

uint32_t BitReader::GetUe()
{
    int zeros = 0;
    while (GetBit() == 0) {
        if (Overrun() || ++zeros > 31) {
            SetOverrun();
            return 0;
        }
    }
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Get(zeros));
}

int32_t BitReader::GetSe()
{
    const uint32_t code = GetUe();
    const int64_t magnitude = (static_cast<int64_t>(code) + 1) / 2;
    return static_cast<int32_t>(code & 1 ? magnitude : -magnitude);
}

std::vector<uint8_t> Unescape(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> rbsp;
    rbsp.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && data[i] == 3) {
            zeros = 0;
            continue;
        }
        rbsp.push_back(data[i]);
        zeros = data[i] == 0 ? zeros + 1 : 0;
    }
    return rbsp;
}

void AppendEscaped(std::vector<uint8_t>& out, const uint8_t* rbsp, size_t size)
{
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && rbsp[i] <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(rbsp[i]);
        zeros = rbsp[i] == 0 ? zeros + 1 : 0;
    }
    // cabac_zero_words at the end: a NAL unit does not end in a zero byte.
    if (zeros >= 2)
        out.push_back(3);
}

bool IsAnnexB(const uint8_t* data, size_t size)
{
    return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) ||
           (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

std::optional<std::vector<NalUnit>> SplitNalUnits(const uint8_t* data, size_t size, int lengthSize)
{
    std::vector<NalUnit> units;
    if (lengthSize == 0) {
        if (!IsAnnexB(data, size))
            return std::nullopt;
        // Each unit runs from after its start code to the zeros before the
        // next one (those belong to the next start code or trail the unit).
        size_t i = 0;
        while (i + 2 < size) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                if (!units.empty())
                    units.back().size = i - units.back().offset;
                units.push_back(NalUnit{i + 3, 0});
                i += 3;
            } else {
                ++i;
            }
        }
        if (units.empty())
            return std::nullopt;
        units.back().size = size - units.back().offset;
        for (NalUnit& unit : units)
            while (unit.size > 0 && data[unit.offset + unit.size - 1] == 0)
                --unit.size;
    } else {
        if (lengthSize < 1 || lengthSize > 4)
            return std::nullopt;
        size_t i = 0;
        while (i < size) {
            if (size - i < static_cast<size_t>(lengthSize))
                return std::nullopt;
            size_t length = 0;
            for (int k = 0; k < lengthSize; ++k)
                length = (length << 8) | data[i + static_cast<size_t>(k)];
            const size_t start = i + static_cast<size_t>(lengthSize);
            if (length > size - start)
                return std::nullopt;
            units.push_back(NalUnit{start, length});
            i = start + length;
        }
    }
    for (const NalUnit& unit : units)
        if (unit.size == 0)
            return std::nullopt;
    return units;
}

} // namespace media::h264
