// MPEG-4 Part 2 VOP headers at the bit level: the uncoded P-VOP of a still
// picture, the re-told time base of an encoded VOP and a key VOP moved to
// another time.
#include "media/Mpeg4Vop.h"

#include <cstddef>
#include <utility>

#include "media/BitStream.h"

namespace media {

namespace {

constexpr uint8_t kVopStartCode = 0xB6;
constexpr uint8_t kGroupStartCode = 0xB3;

// next_start_code(): a 0 bit, then 1 bits up to the byte boundary.
void Stuff(BitWriter& out)
{
    out.PutBit(0);
    while (!out.ByteAligned())
        out.PutBit(1);
}

int BitAt(const uint8_t* data, size_t bit)
{
    return (data[bit >> 3] >> (7 - (bit & 7))) & 1;
}

// Offset of the next start code 00 00 01 xx with the given xx, from offset on.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from, uint8_t code)
{
    for (size_t i = from; i + 3 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == code)
            return i;
    return size;
}

} // namespace

int Mpeg4TimeIncrementBits(int64_t resolution)
{
    int bits = 1;
    while (resolution > 1 && (int64_t{1} << bits) < resolution)
        ++bits;
    return bits;
}

std::vector<uint8_t> MakeUncodedPVop(const Mpeg4VopClock& clock, int64_t ticks, int64_t secondsSincePrevious,
                                     int macroblocks)
{
    BitWriter out;
    out.Put(0x000001B6, 32);
    out.Put(1, 2);  // P
    for (int64_t i = 0; i < secondsSincePrevious; ++i)
        out.PutBit(1);
    out.PutBit(0);
    out.PutBit(1);  // marker
    out.Put(static_cast<uint64_t>(ticks % clock.resolution), clock.timeIncrementBits);
    out.PutBit(1);  // marker
    out.PutBit(1);  // vop_coded
    out.PutBit(0);  // rounding type
    out.Put(0, 3);  // intra_dc_vlc_thr
    out.Put(2, 5);  // vop_quant (no macroblock uses it)
    out.Put(1, 3);  // vop_fcode_forward
    for (int i = 0; i < macroblocks; ++i)
        out.PutBit(1);  // not_coded
    Stuff(out);
    return std::move(out.Bytes());
}

Mpeg4VopHeader ReadMpeg4VopHeader(const uint8_t* data, size_t size, const Mpeg4VopClock& clock)
{
    Mpeg4VopHeader header;
    const size_t vop = FindStartCode(data, size, 0, kVopStartCode);
    if (vop >= size)
        return header;
    header.afterGroupHeader = FindStartCode(data, vop, 0, kGroupStartCode) < vop;
    const size_t bits = size * 8;
    size_t at = (vop + 4) * 8;
    if (at + 2 > bits)
        return header;
    header.codingType = BitAt(data, at) << 1 | BitAt(data, at + 1);
    at += 2;
    while (at < bits && BitAt(data, at) == 1) {
        ++header.secondsSincePrevious;
        ++at;
    }
    at += 2;  // the 0 that ends them, the marker
    if (at + static_cast<size_t>(clock.timeIncrementBits) > bits)
        return header;
    header.timeIncrement = 0;
    for (int i = 0; i < clock.timeIncrementBits; ++i)
        header.timeIncrement = header.timeIncrement << 1 | BitAt(data, at++);
    header.found = true;
    return header;
}

bool DropMpeg4ModuloSeconds(std::vector<uint8_t>& packet, int64_t count)
{
    if (count <= 0)
        return true;
    const size_t vop = FindStartCode(packet.data(), packet.size(), 0, kVopStartCode);
    if (vop >= packet.size() || FindStartCode(packet.data(), vop, 0, kGroupStartCode) < vop)
        return false;
    // The header's part runs to the first resync marker (a video packet, byte
    // aligned: sixteen and more 0 bits), the next start code or the end of the
    // packet, and ends in stuffing whose 0 bit is its last. Only this part
    // moves; what follows keeps its byte alignment.
    size_t next = packet.size();
    for (size_t i = vop + 4; i + 1 < packet.size(); ++i)
        if (packet[i] == 0 && packet[i + 1] == 0) {
            next = i;
            break;
        }
    const uint8_t* data = packet.data();
    const size_t first = (vop + 4) * 8 + 2;  // the first modulo_time_base bit
    for (int64_t i = 0; i < count; ++i)
        if (first + static_cast<size_t>(i) >= next * 8 || BitAt(data, first + static_cast<size_t>(i)) != 1)
            return false;
    size_t payloadEnd = next * 8;
    while (payloadEnd > first && BitAt(data, payloadEnd - 1) == 1)
        --payloadEnd;
    if (payloadEnd <= first + static_cast<size_t>(count))
        return false;
    --payloadEnd;  // the stuffing's 0

    BitWriter out;
    for (size_t i = vop * 8; i < first; ++i)
        out.PutBit(BitAt(data, i));
    for (size_t i = first + static_cast<size_t>(count); i < payloadEnd; ++i)
        out.PutBit(BitAt(data, i));
    Stuff(out);
    std::vector<uint8_t> rebuilt(packet.begin(), packet.begin() + static_cast<ptrdiff_t>(vop));
    const std::vector<uint8_t>& body = out.Bytes();
    rebuilt.insert(rebuilt.end(), body.begin(), body.end());
    rebuilt.insert(rebuilt.end(), packet.begin() + static_cast<ptrdiff_t>(next), packet.end());
    packet = std::move(rebuilt);
    return true;
}

bool RetimeMpeg4KeyVop(std::vector<uint8_t>& packet, const Mpeg4VopClock& clock, int64_t ticks)
{
    if (clock.resolution <= 0 || ticks < 0)
        return false;
    const uint8_t* data = packet.data();
    const size_t size = packet.size();
    const size_t vop = FindStartCode(data, size, 0, kVopStartCode);
    const size_t group = FindStartCode(data, vop, 0, kGroupStartCode);
    if (vop >= size || group >= vop)
        return false;
    // time_code: hours (5), minutes (6), a marker, seconds (6).
    const size_t timeCode = (group + 4) * 8;
    if (timeCode + 18 > vop * 8 || BitAt(data, timeCode + 11) != 1)
        return false;
    // The VOP: I, no whole seconds past the header's, a marker, the increment,
    // a marker.
    const size_t at = (vop + 4) * 8;
    const size_t increment = at + 4;
    if (increment + static_cast<size_t>(clock.timeIncrementBits) + 1 > size * 8)
        return false;
    if (BitAt(data, at) != 0 || BitAt(data, at + 1) != 0 || BitAt(data, at + 2) != 0 || BitAt(data, at + 3) != 1 ||
        BitAt(data, increment + static_cast<size_t>(clock.timeIncrementBits)) != 1)
        return false;
    const int64_t seconds = clock.Seconds(ticks);
    OverwriteBits(packet, timeCode, static_cast<uint64_t>(seconds / 3600 % 24), 5);
    OverwriteBits(packet, timeCode + 5, static_cast<uint64_t>(seconds / 60 % 60), 6);
    OverwriteBits(packet, timeCode + 12, static_cast<uint64_t>(seconds % 60), 6);
    OverwriteBits(packet, increment, static_cast<uint64_t>(ticks % clock.resolution), clock.timeIncrementBits);
    return true;
}

} // namespace media
