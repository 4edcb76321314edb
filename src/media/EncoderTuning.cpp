// The video encoders' tuning rows and how a row is applied (see EncoderTuning.h).
#include "media/EncoderTuning.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace media {
namespace {

using C = EncoderTuning::Container;

std::vector<EncoderTuning> MakeTable()
{
    std::vector<EncoderTuning> rows;
    {
        EncoderTuning t;
        t.codec = AV_CODEC_ID_MPEG1VIDEO;
        t.mbDecision = FF_MB_DECISION_BITS;
        rows.push_back(t);
    }
    {
        // DVD: a group of pictures of about 0.6 s in NTSC and PAL.
        EncoderTuning t;
        t.codec = AV_CODEC_ID_MPEG2VIDEO;
        t.gopByHeight = {{480, 18}, {576, 15}};
        t.maxQdiff = 3;
        t.maxBFrames = 0;
        rows.push_back(t);
    }
    {
        EncoderTuning t;
        t.codec = AV_CODEC_ID_MPEG4;
        t.codecTag = 0;
        rows.push_back(t);
    }
    {
        EncoderTuning t;
        t.codec = AV_CODEC_ID_MSMPEG4V2;
        t.codecTag = MKTAG('M', 'P', '4', '2');
        rows.push_back(t);
    }
    {
        EncoderTuning t;
        t.codec = AV_CODEC_ID_MSMPEG4V3;
        t.codecTag = MKTAG('M', 'P', '4', '3');
        rows.push_back(t);
    }
    {
        // MP4: constant quality, with the parameters' bit rate as a ceiling: a
        // still slide costs few bits, a busy one no more than the format
        // allows. High profile, 4:2:0, a key picture at least every ten
        // seconds. One picture out for each picture in, in order, each
        // predicted from the one before only: then a repeat of a still
        // picture can be written as a picture that skips every macroblock.
        EncoderTuning t;
        t.codec = AV_CODEC_ID_H264;
        t.container = C::Modern;
        t.bitRateAsCeiling = true;
        t.options = {{"preset", "veryfast"}, {"tune", "stillimage,zerolatency"}, {"profile", "high"}, {"crf", "20"}};
        t.maxBFrames = 0;
        t.refs = 1;
        t.gopSeconds = 10;
        t.keyintMin = 1;
        t.codecTag = MKTAG('a', 'v', 'c', '1');
        rows.push_back(t);
    }
    {
        // The bare H.264 stream, through libx264's own options.
        EncoderTuning t;
        t.codec = AV_CODEC_ID_H264;
        t.container = C::Classic;
        t.options = {{"deblock", "0:0"},        {"partitions", "i4x4,i8x8,p8x8,b8x8"},
                     {"weightb", int64_t{1}},   {"mixed-refs", int64_t{1}},
                     {"8x8dct", int64_t{1}},    {"fast-pskip", int64_t{1}},
                     {"coder", int64_t{1}},     // CABAC
                     {"motion-est", "umh"},     {"sc_threshold", int64_t{40}},
                     {"b_strategy", int64_t{2}}, {"direct-pred", "auto"}};
        t.chromaMotion = true;
        t.iQuantFactor = 0.71f;
        t.qcompress = 0.6f;
        t.codecTag = MKTAG('a', 'v', 'c', '1');
        t.meSubpelQuality = 8;
        t.meRange = 16;
        t.gopSize = 250;
        t.keyintMin = 25;
        t.qmin = 10;
        t.qmax = 51;
        t.maxQdiff = 4;
        t.maxBFrames = 3;
        t.refs = 4;
        t.trellis = 1;
        rows.push_back(t);
    }
    {
        // Constrained quality; the real-time speed settings keep a 1080p
        // picture within reach of two cores, and rows are encoded in parallel.
        // One frame out for each frame in, none hidden: repeats of a still
        // picture may then show the encoder's last frame again.
        EncoderTuning t;
        t.codec = AV_CODEC_ID_VP9;
        t.qmin = 0;
        t.qmax = 63;
        t.gopSeconds = 10;
        t.options = {{"crf", int64_t{32}},       {"deadline", "realtime"},    {"cpu-used", int64_t{7}},
                     {"row-mt", int64_t{1}},     {"tile-columns", int64_t{2}}, {"lag-in-frames", int64_t{0}},
                     {"auto-alt-ref", int64_t{0}}};
        rows.push_back(t);
    }
    return rows;
}

void SetOption(AVCodecContext* encoder, const EncoderOption& option)
{
    if (!encoder->priv_data)
        return;
    if (const auto* text = std::get_if<const char*>(&option.value))
        av_opt_set(encoder->priv_data, option.name, *text, 0);
    else
        av_opt_set_int(encoder->priv_data, option.name, std::get<int64_t>(option.value), 0);
}

template <typename T, typename U>
void SetIf(const std::optional<T>& value, U& field)
{
    if (value)
        field = static_cast<U>(*value);
}

} // namespace

const std::vector<EncoderTuning>& EncoderTunings()
{
    static const std::vector<EncoderTuning> rows = MakeTable();
    return rows;
}

const EncoderTuning& FindEncoderTuning(AVCodecID codec, bool modernContainer)
{
    static const EncoderTuning defaults;
    const C container = modernContainer ? C::Modern : C::Classic;
    for (const EncoderTuning& row : EncoderTunings())
        if (row.codec == codec && (row.container == C::Any || row.container == container))
            return row;
    return defaults;
}

void ApplyEncoderTuning(const EncoderTuning& tuning, AVCodecContext* encoder, double frameRate)
{
    encoder->gop_size = tuning.gopSize;
    if (tuning.gopSeconds > 0)
        encoder->gop_size = static_cast<int>(std::lround(tuning.gopSeconds * frameRate));
    for (const auto& [height, gop] : tuning.gopByHeight)
        if (encoder->height == height) {
            encoder->gop_size = gop;
            break;
        }
    if (tuning.bitRateAsCeiling) {
        const int64_t ceiling = encoder->bit_rate;
        encoder->bit_rate = 0;
        encoder->rc_max_rate = ceiling;
        encoder->rc_buffer_size = static_cast<int>(std::min<int64_t>(2 * ceiling, INT32_MAX));
    }
    SetIf(tuning.keyintMin, encoder->keyint_min);
    SetIf(tuning.maxBFrames, encoder->max_b_frames);
    SetIf(tuning.refs, encoder->refs);
    SetIf(tuning.qmin, encoder->qmin);
    SetIf(tuning.qmax, encoder->qmax);
    SetIf(tuning.maxQdiff, encoder->max_qdiff);
    SetIf(tuning.mbDecision, encoder->mb_decision);
    SetIf(tuning.meSubpelQuality, encoder->me_subpel_quality);
    SetIf(tuning.meRange, encoder->me_range);
    SetIf(tuning.trellis, encoder->trellis);
    SetIf(tuning.iQuantFactor, encoder->i_quant_factor);
    SetIf(tuning.qcompress, encoder->qcompress);
    SetIf(tuning.codecTag, encoder->codec_tag);
    if (tuning.chromaMotion)
        encoder->me_cmp |= FF_CMP_CHROMA;
    for (const EncoderOption& option : tuning.options)
        SetOption(encoder, option);
}

} // namespace media
