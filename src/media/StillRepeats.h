#pragma once
// Repeats of a still picture written without the encoder. Each new picture
// gets a serial number; once the encoder has refined a repeated picture enough
// (its codec family, StillFrames.h, says when), further repeats are frames
// that show the picture before again, made here, and a key frame is still
// written wherever the group of pictures wants one (the encoder's own again
// where that is possible). Only while the encoder gives exactly one frame out
// for each picture in.
//
// The writer asks Plan before each repeat, and tells each picture it encodes
// (BeginEncoding, TakeEncoded for each frame out, EndEncoding). Not thread-safe:
// the writer calls it under its container lock.
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/avutil.h>
}

#include "media/FFHandles.h"
#include "media/StillFrames.h"

struct AVCodecContext;
struct AVPacket;

namespace media {

class StillRepeater {
public:
    // A new stream of an opened encoder; false when out of memory.
    bool Start(const AVCodecContext* encoder, bool modernContainer);
    // The stream is closed; the count of frames written stays readable.
    void Stop();

    // The current picture changed.
    void NewPicture() { ++m_pictureSerial; }

    // How the next repeat of the current picture goes into the stream.
    enum class Repeat { Encode, EncodeAsKey, KeyFrameAgain, Make };
    Repeat Plan(int64_t frame, int gopSize) const;
    // The repeat's frame (KeyFrameAgain or Make) for the stream's frame number
    // `frame`, its time in the encoder's time base; false when it cannot be made.
    bool WriteRepeat(Repeat how, AVPacket* packet, int64_t frame);

    // A picture goes through the encoder (asKey: Plan said EncodeAsKey): the
    // picture type it must have.
    AVPictureType BeginEncoding(int gopSize, bool asKey);
    // Each frame the encoder gives for it (index: 1 for the first; onTime: at
    // the picture's time), before it is written. False: the frame cannot be
    // written, the stream is broken.
    bool TakeEncoded(AVPacket* packet, int index, bool onTime);
    // After the encoder's frames for the picture: false when they cannot
    // follow the frames made here.
    bool EndEncoding(int frames);

    int64_t FramesWritten() const { return m_framesWritten; }

private:
    void StopMaking();

    std::unique_ptr<StillFrames> m_family;
    bool m_making = false;  // repeats are made here (one frame out for each picture in)
    bool m_keyFramesAgain = false;
    bool m_standsAsKeyFrame = false;
    bool m_flipsRounding = false;

    uint64_t m_pictureSerial = 0;
    uint64_t m_encodedSerial = 0;
    uint64_t m_stillSerial = 0;  // the picture that stands, 0 if none
    int64_t m_sinceKeyFrame = 0;
    int64_t m_framesWritten = 0;
    bool m_stillSinceKeyFrame = false;
    bool m_repeat = false;     // the picture being encoded is the one encoded before
    int m_encoderRepeats = 0;  // repeats of the current picture the encoder made
    // Key frames of a still picture: a key frame's bytes depend on the picture
    // alone (MPEG-4 Part 2: and on its time, told again), so once the encoder
    // has made one of the current picture, and made nothing since, the group
    // of pictures' further key frames are that frame again.
    ff::PacketPtr m_keyPacket;  // the encoder's last frame, when a key frame
    uint64_t m_keySerial = 0;   // the picture it shows; 0 when none
    // Codecs whose decoder flips its rounding mode at each predicted frame
    // without being told: the frames made here flip it too, the encoder's do
    // not. After an odd number of them the encoder's next frame is a key
    // frame, which sets both back in step.
    int64_t m_flipsSinceEncoder = 0;
};

} // namespace media
