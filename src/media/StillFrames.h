#pragma once
// What one codec family knows of its frames when a still picture is repeated
// without the encoder: how the encoder's frames are kept right around the
// frames made here (renumbered, their time told again), when the encoder has
// refined a picture enough for it to stand, and the frame that shows the
// picture before again. StillRepeater (StillRepeats.h) decides when a repeat is
// made here; the families say how.
#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVPacket;

namespace media {

// An encoder frame, as the family sees it.
struct EncodedFrame {
    bool key = false;
    bool repeat = false;    // of the same picture as the encoder's frame before
    bool first = false;     // the first frame out for its picture
    bool onTime = false;    // at its picture's own time
    bool active = false;    // repeats are still made here (else the stream is only kept right)
    bool standing = false;  // the picture already stands
};

// What the family made of it.
struct FrameVerdict {
    enum class Picture { Unchanged, Stands, DoesNotStand };
    bool ok = true;  // false: the frame cannot be written (the stream is broken)
    Picture picture = Picture::Unchanged;
    bool stop = false;  // the stream is not as expected: no more repeats made here
};

class StillFrames {
public:
    virtual ~StillFrames() = default;

    // An encoder frame on its way into the stream; changed in place where
    // the frames made here require it.
    virtual FrameVerdict TakeEncoded(AVPacket* packet, const EncodedFrame& frame) = 0;
    // Whether the frame showing the picture before again is at hand.
    virtual bool HasRepeatFrame() const { return true; }
    // That frame, for the stream's frame number `frame` (timing is set by the caller).
    virtual bool MakeRepeat(AVPacket* packet, int64_t frame) = 0;

    // The encoder's key frames of a standing picture may be written again
    // (their bytes depend on the picture alone, or on its time told again).
    virtual bool KeyFramesAgain() const { return false; }
    // Whether a key frame from the encoder can be written again at another time,
    // and writing it again (into packet) for the frame number `frame`.
    virtual bool KeyFrameMoves(const AVPacket* /*packet*/) const { return true; }
    virtual bool MoveKeyFrame(AVPacket* packet, const AVPacket* key, int64_t frame);
    // A picture that stood for a few frames through the encoder is encoded once
    // more as a key frame and stands as that (MS-MPEG-4 v2, MPEG-4 Part 2).
    virtual bool StandsAsKeyFrame() const { return false; }
    // The decoder flips its rounding mode at each predicted frame (MS-MPEG-4 v3,
    // WMV 7 and 8), also at those made here.
    virtual bool FlipsRounding() const { return false; }
    // The encoder must see the picture again before the frame number `frame`.
    virtual bool EncoderMustSee(int64_t /*frame*/) const { return false; }
    // Whether the stream may go on without frames made here from now on (the
    // encoder gave `frames` frames for one picture; a refusal is logged).
    virtual bool CanStop(int /*frames*/) const { return true; }
    // Whether the encoder's frames still need changing once repeats are no
    // longer made here (they count from frames made here before).
    virtual bool AdjustsAfterStop() const { return false; }
};

// The family for an opened video encoder; null when repeats of its codec (in
// this container, with these settings) are always encoded.
std::unique_ptr<StillFrames> MakeStillFrames(const AVCodecContext* encoder, bool modernContainer);

// A packet holding a copy of bytes (and nothing else of a packet before).
bool SetPacketBytes(AVPacket* packet, const std::vector<uint8_t>& bytes);

} // namespace media
