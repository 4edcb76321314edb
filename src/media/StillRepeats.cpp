// Repeats of a still picture written without the encoder (see StillRepeats.h).
#include "media/StillRepeats.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace media {
namespace {

// A picture repeated this many times through the encoder is taken for a
// slide (a movie's frames stand one to three frames at the usual rates).
constexpr int kRefiningRepeats = 4;

} // namespace

bool StillRepeater::Start(const AVCodecContext* encoder, bool modernContainer)
{
    m_family = MakeStillFrames(encoder, modernContainer);
    m_making = m_family != nullptr;
    m_keyFramesAgain = m_family && m_family->KeyFramesAgain();
    m_standsAsKeyFrame = m_family && m_family->StandsAsKeyFrame();
    m_flipsRounding = m_family && m_family->FlipsRounding();
    m_keyPacket.reset(av_packet_alloc());
    m_keySerial = 0;
    m_pictureSerial = 1;
    m_encodedSerial = 0;
    m_stillSerial = 0;
    m_sinceKeyFrame = 0;
    m_framesWritten = 0;
    m_stillSinceKeyFrame = false;
    m_repeat = false;
    m_encoderRepeats = 0;
    m_flipsSinceEncoder = 0;
    return m_keyPacket != nullptr;
}

void StillRepeater::Stop()
{
    m_family.reset();
    m_making = false;
    m_keyPacket.reset();
    m_keySerial = 0;
    m_stillSerial = 0;
}

StillRepeater::Repeat StillRepeater::Plan(int64_t frame, int gopSize) const
{
    const bool stands = m_making && m_stillSerial == m_pictureSerial && m_encodedSerial == m_pictureSerial;
    const bool keyDue = gopSize > 0 && m_sinceKeyFrame + 1 >= gopSize;
    const bool encoderRested = m_family && m_family->EncoderMustSee(frame);
    if (stands && keyDue && m_keySerial == m_pictureSerial && m_keyPacket->data && !encoderRested)
        return Repeat::KeyFrameAgain;
    if (m_making && m_standsAsKeyFrame && m_encodedSerial == m_pictureSerial && m_stillSerial != m_pictureSerial &&
        m_encoderRepeats + 1 >= kRefiningRepeats) {
        // The picture has stood long enough to be a slide: its key frame.
        return Repeat::EncodeAsKey;
    }
    const bool still = stands && m_family->HasRepeatFrame() && !keyDue;
    return still ? Repeat::Make : Repeat::Encode;
}

bool StillRepeater::WriteRepeat(Repeat how, AVPacket* packet, int64_t frame)
{
    if (how == Repeat::KeyFrameAgain) {
        if (!m_family->MoveKeyFrame(packet, m_keyPacket.get(), frame))
            return false;
        packet->flags |= AV_PKT_FLAG_KEY;
        m_sinceKeyFrame = 0;
        m_flipsSinceEncoder = 0;  // a key frame sets the decoder's rounding afresh
    } else {
        if (!m_family->MakeRepeat(packet, frame))
            return false;
        ++m_sinceKeyFrame;
        if (m_flipsRounding)
            ++m_flipsSinceEncoder;
    }
    packet->pts = packet->dts = frame;
    packet->duration = 1;
    ++m_framesWritten;
    m_stillSinceKeyFrame = true;
    return true;
}

AVPictureType StillRepeater::BeginEncoding(int gopSize, bool asKey)
{
    // A key frame where the group of pictures wants one, also when the frames
    // before it did not pass through the encoder.
    const bool key = (m_stillSinceKeyFrame && gopSize > 0 && m_sinceKeyFrame + 1 >= gopSize) ||
                     (m_flipsSinceEncoder & 1) != 0 || asKey;
    m_flipsSinceEncoder = 0;
    m_repeat = m_pictureSerial == m_encodedSerial;
    m_encodedSerial = m_pictureSerial;
    m_encoderRepeats = m_repeat ? m_encoderRepeats + 1 : 0;
    // Whatever the encoder puts out now is its last frame.
    av_packet_unref(m_keyPacket.get());
    m_keySerial = 0;
    return key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
}

bool StillRepeater::TakeEncoded(AVPacket* packet, int index, bool onTime)
{
    EncodedFrame frame;
    frame.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    frame.repeat = m_repeat;
    frame.first = index == 1;
    frame.onTime = onTime;
    frame.active = m_making;
    frame.standing = m_stillSerial == m_pictureSerial;
    m_sinceKeyFrame = frame.key ? 0 : m_sinceKeyFrame + 1;
    if (frame.key)
        m_stillSinceKeyFrame = false;
    if (m_family) {
        const FrameVerdict verdict = m_family->TakeEncoded(packet, frame);
        if (verdict.stop) {
            m_family.reset();
            m_making = false;
            m_stillSerial = 0;
        } else if (verdict.picture == FrameVerdict::Picture::Stands) {
            m_stillSerial = m_pictureSerial;
        } else if (verdict.picture == FrameVerdict::Picture::DoesNotStand) {
            m_stillSerial = 0;
        }
        if (!verdict.ok)
            return false;
    }
    av_packet_unref(m_keyPacket.get());
    m_keySerial = 0;
    if (frame.key && m_keyFramesAgain && frame.first && onTime && (!m_family || m_family->KeyFrameMoves(packet))) {
        if (av_packet_ref(m_keyPacket.get(), packet) == 0)
            m_keySerial = m_pictureSerial;
        // A key frame of a picture that stands: the frames after it are made here.
        if (m_standsAsKeyFrame && m_repeat && m_keySerial == m_pictureSerial)
            m_stillSerial = m_pictureSerial;
    }
    return true;
}

bool StillRepeater::EndEncoding(int frames)
{
    if (frames == 1 || !m_making)
        return true;
    // Reordering or delay: every picture goes through the encoder.
    if (m_family && !m_family->CanStop(frames))
        return false;
    StopMaking();
    return true;
}

void StillRepeater::StopMaking()
{
    if (m_family && !m_family->AdjustsAfterStop())
        m_family.reset();
    m_making = false;
    m_keyFramesAgain = false;
    av_packet_unref(m_keyPacket.get());
    m_stillSerial = 0;
    m_keySerial = 0;
}

} // namespace media
