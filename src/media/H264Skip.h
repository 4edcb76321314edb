#pragma once
// Repeated still pictures in an H.264 stream without the encoder: a P picture
// whose one slice skips every macroblock (the decoder shows the picture before
// it again), and the frame numbers of the encoder's later slices moved on past
// the pictures put in between.
//
// Made for streams of frames without reordering and with one reference frame:
// the skipped picture copies the only reference, which is also what the
// encoder predicts its next picture from. Each picture put in is a reference
// picture, so frame_num (fixed width, right after first_mb_in_slice,
// slice_type and pic_parameter_set_id) of every later non-IDR slice grows by
// their number, modulo MaxFrameNum; picture order follows frame_num (picture
// order count type 2).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace media::h264 {

// What the pictures made here need to know of a stream, from its sequence
// and picture parameter sets.
struct StreamInfo {
    int ppsId = 0;
    int log2MaxFrameNum = 4;
    int chromaArrayType = 1;
    uint32_t picSizeInMbs = 0;
    bool cabac = false;  // only CABAC streams are taken
    int numRefIdxL0DefaultActive = 1;
    bool weightedPred = false;
    int picInitQp = 26;
    bool deblockingFilterControl = false;
    bool redundantPicCnt = false;
    // Bytes of the length prefix of each NAL unit in the stream's packets; 0
    // when they are separated by start codes.
    int lengthSize = 0;
    uint32_t MaxFrameNum() const { return uint32_t{1} << log2MaxFrameNum; }
};

// The parameter sets of the encoder's extradata (an avcC record, or NAL units
// with start codes). Nothing, and why in why, when they cannot be read or the
// stream is not one this is made for (CABAC, frames only, picture order
// count type 2, one reference frame, one slice group, one SPS and one PPS).
std::optional<StreamInfo> ReadStreamInfo(const uint8_t* extradata, size_t size, std::string& why);

// A whole packet in the stream's framing: one reference P picture whose one
// slice skips every macroblock, numbered frameNum.
std::vector<uint8_t> MakeSkipPicture(const StreamInfo& info, uint32_t frameNum);

// What the slices of an encoded packet say.
struct PacketSlices {
    bool idr = false;
    uint32_t frameNum = 0;  // of its slices, after renumbering
};

// Reads the slices of an encoded packet and, unless it holds an IDR picture,
// adds advance to the frame_num of each (modulo MaxFrameNum), undoing and
// redoing emulation prevention around it. Nothing when the packet is not one
// picture of reference slices of the stream's PPS (unchanged then).
std::optional<PacketSlices> RenumberSlices(const StreamInfo& info, std::vector<uint8_t>& packet, uint32_t advance);

} // namespace media::h264
