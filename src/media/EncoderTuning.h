#pragma once
// The settings each video encoder gets beyond the file's parameters, as rows of
// data: one row per encoder (and, for H.264, per kind of container), applied to
// the encoder by one function. A new encoder's tuning is a new row.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AVCodecContext;

namespace media {

// An option of the encoder's own (libx264's, libvpx's), by its name.
struct EncoderOption {
    const char* name;
    std::variant<const char*, int64_t> value;
};

struct EncoderTuning {
    // Which container kinds the row is for: H.264 is tuned one way in MP4
    // (still pictures, constant quality) and another in a bare stream.
    enum class Container { Any, Modern, Classic };

    AVCodecID codec = AV_CODEC_ID_NONE;
    Container container = Container::Any;
    // Pictures per group: a fixed number, or seconds at the file's frame rate,
    // or a number per picture height (the first matching height wins).
    int gopSize = 12;
    double gopSeconds = 0;
    std::vector<std::pair<int, int>> gopByHeight;
    // The parameters' bit rate becomes the ceiling of a constant-quality
    // encoder (its buffer twice the ceiling).
    bool bitRateAsCeiling = false;
    std::optional<int> keyintMin;
    std::optional<int> maxBFrames;
    std::optional<int> refs;
    std::optional<int> qmin;
    std::optional<int> qmax;
    std::optional<int> maxQdiff;
    std::optional<int> mbDecision;
    std::optional<int> meSubpelQuality;
    std::optional<int> meRange;
    std::optional<int> trellis;
    std::optional<float> iQuantFactor;
    std::optional<float> qcompress;
    bool chromaMotion = false;  // motion search compares chroma too
    std::optional<uint32_t> codecTag;
    std::vector<EncoderOption> options;
};

// Every row, in the order they are looked up.
const std::vector<EncoderTuning>& EncoderTunings();

// The row for an encoder (modernContainer: MP4 or WebM); a row with the
// defaults alone when the encoder has none.
const EncoderTuning& FindEncoderTuning(AVCodecID codec, bool modernContainer);

// Sets a row's values on an encoder whose bit rate, size and time base are set.
void ApplyEncoderTuning(const EncoderTuning& tuning, AVCodecContext* encoder, double frameRate);

} // namespace media
