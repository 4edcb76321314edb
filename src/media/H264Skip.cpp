// Skipped H.264 P pictures for repeated still pictures, and the renumbering
// of the encoder's slices after them.
#include "media/H264Skip.h"

#include "media/H264Bits.h"
#include "media/H264Cabac.h"

namespace media::h264 {

namespace {

constexpr int kNalSlice = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
// nal_ref_idc of the pictures made here, as encoders mark P reference pictures.
constexpr int kSkipRefIdc = 2;
// The slice QP of the pictures made here: the highest starts mb_skip_flag's
// context furthest towards "skipped"; no macroblock has residual to quantise.
constexpr int kSkipSliceQp = 51;

void SkipScalingList(BitReader& bits, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            next = (last + bits.GetSe() + 256) % 256;
            if (bits.Overrun())
                return;
        }
        last = next == 0 ? last : next;
    }
}

struct Sps {
    int id = 0;
    int chromaArrayType = 1;
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int maxNumRefFrames = 0;
    bool frameMbsOnly = false;
    uint32_t picSizeInMbs = 0;
};

bool ParseSps(const std::vector<uint8_t>& rbsp, Sps& sps, std::string& why)
{
    BitReader bits(rbsp.data(), rbsp.size());
    const uint32_t profile = bits.Get(8);
    bits.Get(16);  // constraint flags, level
    sps.id = static_cast<int>(bits.GetUe());
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
        const uint32_t chromaFormat = bits.GetUe();
        sps.chromaArrayType = static_cast<int>(chromaFormat);
        if (chromaFormat == 3 && bits.GetBit()) {
            why = "separate colour planes";
            return false;
        }
        bits.GetUe();  // bit depths
        bits.GetUe();
        bits.GetBit();  // transform bypass
        if (bits.GetBit()) {
            const int lists = chromaFormat != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i)
                if (bits.GetBit())
                    SkipScalingList(bits, i < 6 ? 16 : 64);
        }
        break;
    }
    default:
        break;
    }
    sps.log2MaxFrameNum = static_cast<int>(bits.GetUe()) + 4;
    sps.pocType = static_cast<int>(bits.GetUe());
    if (sps.pocType != 2) {
        why = "picture order count type " + std::to_string(sps.pocType);
        return false;
    }
    sps.maxNumRefFrames = static_cast<int>(bits.GetUe());
    bits.GetBit();  // gaps in frame_num allowed
    const uint32_t widthInMbs = bits.GetUe() + 1;
    const uint32_t heightInMapUnits = bits.GetUe() + 1;
    sps.frameMbsOnly = bits.GetBit() != 0;
    sps.picSizeInMbs = widthInMbs * heightInMapUnits;
    if (bits.Overrun() || sps.log2MaxFrameNum > 16) {
        why = "unreadable sequence parameter set";
        return false;
    }
    if (!sps.frameMbsOnly) {
        why = "fields";
        return false;
    }
    if (sps.maxNumRefFrames != 1) {
        why = std::to_string(sps.maxNumRefFrames) + " reference frames";
        return false;
    }
    return true;
}

bool ParsePps(const std::vector<uint8_t>& rbsp, StreamInfo& info, int& spsId, std::string& why)
{
    BitReader bits(rbsp.data(), rbsp.size());
    info.ppsId = static_cast<int>(bits.GetUe());
    spsId = static_cast<int>(bits.GetUe());
    info.cabac = bits.GetBit() != 0;
    bits.GetBit();  // bottom_field_pic_order_in_frame_present_flag (frames only)
    if (bits.GetUe() != 0) {
        why = "slice groups";
        return false;
    }
    info.numRefIdxL0DefaultActive = static_cast<int>(bits.GetUe()) + 1;
    bits.GetUe();
    info.weightedPred = bits.GetBit() != 0;
    bits.Get(2);  // weighted_bipred_idc
    info.picInitQp = 26 + bits.GetSe();
    bits.GetSe();  // pic_init_qs
    bits.GetSe();  // chroma_qp_index_offset
    info.deblockingFilterControl = bits.GetBit() != 0;
    bits.GetBit();  // constrained_intra_pred_flag
    info.redundantPicCnt = bits.GetBit() != 0;
    if (bits.Overrun()) {
        why = "unreadable picture parameter set";
        return false;
    }
    return true;
}

// The parameter set NAL units of the extradata, and the NAL length size of
// an avcC record (0 for start codes).
bool ExtradataUnits(const uint8_t* data, size_t size, std::vector<std::vector<uint8_t>>& sps,
                    std::vector<std::vector<uint8_t>>& pps, int& lengthSize)
{
    if (size > 6 && data[0] == 1) {
        lengthSize = (data[4] & 3) + 1;
        size_t at = 5;
        for (int kind = 0; kind < 2; ++kind) {
            if (at >= size)
                return false;
            const int count = kind == 0 ? data[at] & 0x1F : data[at];
            ++at;
            for (int i = 0; i < count; ++i) {
                if (size - at < 2)
                    return false;
                const size_t length = (size_t{data[at]} << 8) | data[at + 1];
                at += 2;
                if (length == 0 || length > size - at)
                    return false;
                (kind == 0 ? sps : pps).emplace_back(data + at, data + at + length);
                at += length;
            }
        }
        return true;
    }
    lengthSize = 0;
    const auto units = SplitNalUnits(data, size, 0);
    if (!units)
        return false;
    for (const NalUnit& unit : *units) {
        const int type = unit.Type(data);
        if (type == kNalSps || type == kNalPps)
            (type == kNalSps ? sps : pps).emplace_back(data + unit.offset, data + unit.offset + unit.size);
    }
    return true;
}

// Rebuilds a packet from its units, some of them replaced.
std::vector<uint8_t> Reassemble(const uint8_t* data, size_t size, const std::vector<NalUnit>& units,
                                const std::vector<std::vector<uint8_t>>& replaced, int lengthSize)
{
    std::vector<uint8_t> out;
    out.reserve(size + 16);
    size_t cursor = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const NalUnit& unit = units[i];
        const bool changed = !replaced[i].empty();
        const uint8_t* bytes = changed ? replaced[i].data() : data + unit.offset;
        const size_t length = changed ? replaced[i].size() : unit.size;
        if (lengthSize == 0) {
            out.insert(out.end(), data + cursor, data + unit.offset);  // start code, zeros
        } else {
            for (int k = lengthSize - 1; k >= 0; --k)
                out.push_back(static_cast<uint8_t>(length >> (8 * k)));
        }
        out.insert(out.end(), bytes, bytes + length);
        cursor = unit.offset + unit.size;
    }
    if (lengthSize == 0)
        out.insert(out.end(), data + cursor, data + size);
    return out;
}

} // namespace

std::optional<StreamInfo> ReadStreamInfo(const uint8_t* extradata, size_t size, std::string& why)
{
    std::vector<std::vector<uint8_t>> spsUnits, ppsUnits;
    StreamInfo info;
    if (!extradata || !ExtradataUnits(extradata, size, spsUnits, ppsUnits, info.lengthSize)) {
        why = "no readable parameter sets";
        return std::nullopt;
    }
    if (spsUnits.size() != 1 || ppsUnits.size() != 1) {
        why = std::to_string(spsUnits.size()) + " SPS and " + std::to_string(ppsUnits.size()) + " PPS";
        return std::nullopt;
    }
    Sps sps;
    int spsId = 0;
    if (!ParseSps(Unescape(spsUnits[0].data() + 1, spsUnits[0].size() - 1), sps, why) ||
        !ParsePps(Unescape(ppsUnits[0].data() + 1, ppsUnits[0].size() - 1), info, spsId, why))
        return std::nullopt;
    if (spsId != sps.id) {
        why = "the PPS refers to another SPS";
        return std::nullopt;
    }
    if (!info.cabac) {
        // Every H.264 stream written here uses CABAC (High profile).
        why = "CAVLC";
        return std::nullopt;
    }
    info.log2MaxFrameNum = sps.log2MaxFrameNum;
    info.chromaArrayType = sps.chromaArrayType;
    info.picSizeInMbs = sps.picSizeInMbs;
    return info;
}

std::vector<uint8_t> MakeSkipPicture(const StreamInfo& info, uint32_t frameNum)
{
    BitWriter bits;
    // slice_header()
    bits.PutUe(0);                             // first_mb_in_slice
    bits.PutUe(5);                             // slice_type: P, as every slice of the picture
    bits.PutUe(static_cast<uint32_t>(info.ppsId));
    bits.Put(frameNum % info.MaxFrameNum(), info.log2MaxFrameNum);
    if (info.redundantPicCnt)
        bits.PutUe(0);                         // redundant_pic_cnt
    // One reference: the picture before.
    const bool overrideRefs = info.numRefIdxL0DefaultActive != 1;
    bits.PutBit(overrideRefs ? 1 : 0);         // num_ref_idx_active_override_flag
    if (overrideRefs)
        bits.PutUe(0);                         // num_ref_idx_l0_active_minus1
    bits.PutBit(0);                            // ref_pic_list_modification_flag_l0
    if (info.weightedPred) {
        // pred_weight_table(): default weights.
        bits.PutUe(0);                         // luma_log2_weight_denom
        if (info.chromaArrayType != 0)
            bits.PutUe(0);                     // chroma_log2_weight_denom
        bits.PutBit(0);                        // luma_weight_l0_flag
        if (info.chromaArrayType != 0)
            bits.PutBit(0);                    // chroma_weight_l0_flag
    }
    bits.PutBit(0);                            // adaptive_ref_pic_marking_mode_flag: sliding window
    bits.PutUe(0);                             // cabac_init_idc
    bits.PutSe(kSkipSliceQp - info.picInitQp); // slice_qp_delta
    if (info.deblockingFilterControl)
        bits.PutUe(1);                         // disable_deblocking_filter_idc: nothing to filter anyway

    // slice_data(): every macroblock skipped.
    while (!bits.ByteAligned())
        bits.PutBit(1);                        // cabac_alignment_one_bit
    const std::vector<uint8_t> data = SkippedSliceData(info.picSizeInMbs, kSkipSliceQp);
    bits.Bytes().insert(bits.Bytes().end(), data.begin(), data.end());

    std::vector<uint8_t> nal;
    nal.push_back(static_cast<uint8_t>((kSkipRefIdc << 5) | kNalSlice));
    AppendEscaped(nal, bits.Bytes().data(), bits.Bytes().size());
    std::vector<uint8_t> packet;
    if (info.lengthSize == 0) {
        packet = {0, 0, 0, 1};
    } else {
        for (int k = info.lengthSize - 1; k >= 0; --k)
            packet.push_back(static_cast<uint8_t>(nal.size() >> (8 * k)));
    }
    packet.insert(packet.end(), nal.begin(), nal.end());
    return packet;
}

std::optional<PacketSlices> RenumberSlices(const StreamInfo& info, std::vector<uint8_t>& packet, uint32_t advance)
{
    const auto units = SplitNalUnits(packet.data(), packet.size(), info.lengthSize);
    if (!units)
        return std::nullopt;
    PacketSlices result;
    int slices = 0;
    std::vector<std::vector<uint8_t>> replaced(units->size());
    for (size_t i = 0; i < units->size(); ++i) {
        const NalUnit& unit = (*units)[i];
        const int type = unit.Type(packet.data());
        if (type != kNalSlice && type != kNalIdrSlice) {
            // Parameter sets, SEI, delimiters pass; partitioned slices and
            // anything of another layer are not expected.
            if ((type >= 2 && type <= 4) || type >= 14)
                return std::nullopt;
            continue;
        }
        if ((packet[unit.offset] & 0x60) == 0)
            return std::nullopt;  // a non-reference picture
        std::vector<uint8_t> rbsp = Unescape(packet.data() + unit.offset + 1, unit.size - 1);
        BitReader bits(rbsp.data(), rbsp.size());
        bits.GetUe();  // first_mb_in_slice
        const uint32_t sliceType = bits.GetUe() % 5;
        const uint32_t ppsId = bits.GetUe();
        const size_t at = bits.Position();
        const uint32_t frameNum = bits.Get(info.log2MaxFrameNum);
        if (bits.Overrun() || ppsId != static_cast<uint32_t>(info.ppsId) || (sliceType != 0 && sliceType != 2))
            return std::nullopt;
        const bool idr = type == kNalIdrSlice;
        if (slices > 0 && idr != result.idr)
            return std::nullopt;
        result.idr = idr;
        const uint32_t renumbered = idr ? frameNum : (frameNum + advance) % info.MaxFrameNum();
        if (slices > 0 && renumbered != result.frameNum)
            return std::nullopt;
        result.frameNum = renumbered;
        ++slices;
        if (idr || renumbered == frameNum)
            continue;
        OverwriteBits(rbsp, at, renumbered, info.log2MaxFrameNum);
        replaced[i].push_back(packet[unit.offset]);
        AppendEscaped(replaced[i], rbsp.data(), rbsp.size());
    }
    if (slices == 0)
        return std::nullopt;
    bool changed = false;
    for (const auto& unit : replaced)
        changed = changed || !unit.empty();
    if (changed)
        packet = Reassemble(packet.data(), packet.size(), *units, replaced, info.lengthSize);
    return result;
}

} // namespace media::h264
