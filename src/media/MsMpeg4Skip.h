#pragma once
// MS-MPEG-4 v2 at the bit level, for still pictures: the predicted frame in
// which every macroblock is skipped, so that the decoder shows the picture
// before it again.
#include <cstdint>
#include <vector>

namespace media {

// The whole frame: picture type P, the quantiser (1..31; no macroblock uses
// it), skipped macroblocks signalled, then one "skipped" bit per macroblock,
// padded with 0 bits to a byte.
std::vector<uint8_t> MakeMsMpeg4v2SkipFrame(int macroblocks, int quantiser = 2);

} // namespace media
