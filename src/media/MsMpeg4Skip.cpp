// The all-skipped MS-MPEG-4 v2 frame of a still picture.
#include "media/MsMpeg4Skip.h"

#include <utility>

#include "media/BitStream.h"

namespace media {

std::vector<uint8_t> MakeMsMpeg4v2SkipFrame(int macroblocks, int quantiser)
{
    BitWriter out;
    out.Put(1, 2);  // P
    out.Put(static_cast<uint64_t>(quantiser), 5);
    out.PutBit(1);  // use_skip_mb_code
    for (int i = 0; i < macroblocks; ++i)
        out.PutBit(1);  // skipped
    while (!out.ByteAligned())
        out.PutBit(0);
    return std::move(out.Bytes());
}

} // namespace media
