#pragma once
// The arithmetic coding engine of H.264's CABAC, encoding side: context
// variables initialised from a slice's QP, regular (context-coded) bins and
// the terminating bin that ends a slice.
#include <cstdint>
#include <vector>

#include "media/H264Bits.h"

namespace media::h264 {

struct CabacContext {
    uint8_t state = 0;  // pStateIdx
    uint8_t mps = 0;    // valMPS
};

// A context variable initialised with the (m, n) pair of its ctxIdx for the
// slice's QP (SliceQPY).
CabacContext InitCabacContext(int m, int n, int sliceQp);

class CabacEncoder {
public:
    // Bits go to out, which must be byte aligned (after cabac_alignment_one_bit).
    explicit CabacEncoder(BitWriter& out) : m_out(out) {}
    void EncodeDecision(CabacContext& context, int bin);
    // end_of_slice_flag and the like; a 1 flushes the engine, whose last bit
    // written is the rbsp_stop_one_bit.
    void EncodeTerminate(int bin);

private:
    void Renormalize();
    void PutBit(int bit);

    BitWriter& m_out;
    uint32_t m_low = 0;
    uint32_t m_range = 510;
    uint32_t m_outstanding = 0;
    bool m_firstBit = true;
};

// slice_data() of a P slice with CABAC that skips all its macroblocks, from
// the byte boundary after cabac_alignment_one_bit to the end of the RBSP:
// mb_skip_flag 1 and end_of_slice_flag for each macroblock (mb_skip_flag's
// context: ctxIdx 11, cabac_init_idc 0, initialised for sliceQp).
std::vector<uint8_t> SkippedSliceData(uint32_t macroblocks, int sliceQp);

} // namespace media::h264
