// CABAC arithmetic encoding engine: state tables, renormalisation, flushing.
#include "media/H264Cabac.h"

#include <algorithm>

namespace media::h264 {

namespace {

// LPS sub-range by probability state and quarter of the current range.
constexpr uint8_t kRangeLps[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
    {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
    {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
    {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
    {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
    {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
    {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
    {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
    {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2},
};

// Next state after a least probable symbol; after the most probable one the
// state moves up by one, up to 62.
constexpr uint8_t kNextStateLps[64] = {
    0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12, 13, 13, 15, 15, 16, 16,
    18, 18, 19, 19, 21, 21, 22, 22, 23, 24, 24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30,
    31, 32, 32, 33, 33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63,
};

// mb_skip_flag, ctxIdx 11 with cabac_init_idc 0: with every neighbour of a
// macroblock skipped or missing, ctxIdxInc is always 0.
constexpr int kSkipFlagM = 23;
constexpr int kSkipFlagN = 33;

} // namespace

CabacContext InitCabacContext(int m, int n, int sliceQp)
{
    const int qp = std::clamp(sliceQp, 0, 51);
    const int pre = std::clamp(((m * qp) >> 4) + n, 1, 126);
    CabacContext context;
    if (pre <= 63) {
        context.state = static_cast<uint8_t>(63 - pre);
        context.mps = 0;
    } else {
        context.state = static_cast<uint8_t>(pre - 64);
        context.mps = 1;
    }
    return context;
}

void CabacEncoder::EncodeDecision(CabacContext& context, int bin)
{
    const uint32_t lps = kRangeLps[context.state][(m_range >> 6) & 3];
    m_range -= lps;
    if ((bin != 0) != (context.mps != 0)) {
        m_low += m_range;
        m_range = lps;
        if (context.state == 0)
            context.mps = static_cast<uint8_t>(1 - context.mps);
        context.state = kNextStateLps[context.state];
    } else if (context.state < 62) {
        ++context.state;
    }
    Renormalize();
}

void CabacEncoder::EncodeTerminate(int bin)
{
    m_range -= 2;
    if (!bin) {
        Renormalize();
        return;
    }
    m_low += m_range;
    // Flush: two more bits settle the value; the last one written is a 1.
    m_range = 2;
    Renormalize();
    PutBit(static_cast<int>((m_low >> 9) & 1));
    m_out.Put(((m_low >> 7) & 3) | 1, 2);
}

void CabacEncoder::Renormalize()
{
    while (m_range < 256) {
        if (m_low < 256) {
            PutBit(0);
        } else if (m_low >= 512) {
            m_low -= 512;
            PutBit(1);
        } else {
            m_low -= 256;
            ++m_outstanding;
        }
        m_range <<= 1;
        m_low <<= 1;
    }
}

void CabacEncoder::PutBit(int bit)
{
    // The first bit is not written: it is always 0 and implied.
    if (m_firstBit)
        m_firstBit = false;
    else
        m_out.PutBit(bit);
    for (; m_outstanding > 0; --m_outstanding)
        m_out.PutBit(1 - bit);
}

std::vector<uint8_t> SkippedSliceData(uint32_t macroblocks, int sliceQp)
{
    BitWriter bits;
    CabacEncoder cabac(bits);
    CabacContext skipFlag = InitCabacContext(kSkipFlagM, kSkipFlagN, sliceQp);
    for (uint32_t mb = 0; mb < macroblocks; ++mb) {
        cabac.EncodeDecision(skipFlag, 1);                // mb_skip_flag
        cabac.EncodeTerminate(mb + 1 == macroblocks);     // end_of_slice_flag
    }
    // The flush wrote the rbsp_stop_one_bit; zeros up to the byte boundary.
    while (!bits.ByteAligned())
        bits.PutBit(0);
    return std::move(bits.Bytes());
}

} // namespace media::h264
