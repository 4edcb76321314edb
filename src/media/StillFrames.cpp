// The codec families' frames for still-picture repeats (see StillFrames.h).
#include "media/StillFrames.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "diagnostics/Log.h"
#include "media/FFHandles.h"
#include "media/H264Bits.h"
#include "media/H264Skip.h"
#include "media/Mpeg4Vop.h"
#include "media/MsMpeg4Skip.h"
#include "media/Vp9Frames.h"

namespace media {

bool SetPacketBytes(AVPacket* packet, const std::vector<uint8_t>& bytes)
{
    if (av_new_packet(packet, static_cast<int>(bytes.size())) < 0)
        return false;
    std::memcpy(packet->data, bytes.data(), bytes.size());
    return true;
}

bool StillFrames::MoveKeyFrame(AVPacket* packet, const AVPacket* key, int64_t /*frame*/)
{
    return av_packet_ref(packet, key) == 0;
}

namespace {

int Macroblocks(const AVCodecContext* encoder)
{
    return ((encoder->width + 15) / 16) * ((encoder->height + 15) / 16);
}

// Codecs whose frames carry nothing but the picture's change from the one
// before (no timestamp, no frame counter, no adapting entropy state), so that a
// frame saying "no change" may stand anywhere between key frames. When the
// encoder, fed the same picture again and again, puts out the very same bytes
// three times in a row for a frame that is no key frame, that frame says only
// "as before", and further repeats are that frame again.
class SameBytesFrames : public StillFrames {
public:
    explicit SameBytesFrames(bool flipsRounding)
        : m_flipsRounding(flipsRounding), m_repeatPacket(av_packet_alloc()), m_stillPacket(av_packet_alloc())
    {
    }

    bool Ready() const { return m_repeatPacket && m_stillPacket; }

    FrameVerdict TakeEncoded(AVPacket* packet, const EncodedFrame& frame) override
    {
        FrameVerdict verdict;
        if (frame.active && frame.repeat && !frame.key && frame.onTime) {
            const bool same = m_repeatPacket->data && m_repeatPacket->size == packet->size &&
                              std::memcmp(m_repeatPacket->data, packet->data, static_cast<size_t>(packet->size)) == 0;
            m_sameRepeats = same ? m_sameRepeats + 1 : 0;
            if (m_sameRepeats >= 2 && !frame.standing) {
                av_packet_unref(m_stillPacket.get());
                av_packet_ref(m_stillPacket.get(), packet);
                verdict.picture = FrameVerdict::Picture::Stands;
            }
            av_packet_unref(m_repeatPacket.get());
            av_packet_ref(m_repeatPacket.get(), packet);
        } else {
            av_packet_unref(m_repeatPacket.get());
            m_sameRepeats = 0;
        }
        return verdict;
    }
    bool HasRepeatFrame() const override { return m_stillPacket->data != nullptr; }
    bool MakeRepeat(AVPacket* packet, int64_t /*frame*/) override
    {
        return av_packet_ref(packet, m_stillPacket.get()) >= 0;
    }
    bool KeyFramesAgain() const override { return true; }
    bool FlipsRounding() const override { return m_flipsRounding; }

private:
    bool m_flipsRounding;
    ff::PacketPtr m_repeatPacket;  // last frame the encoder made of a repeat
    ff::PacketPtr m_stillPacket;   // the "as before" frame, when known
    int m_sameRepeats = 0;
};

// MS-MPEG-4 v2: the "as before" frame is made here (the same bytes for the
// whole stream), and a slide stands as a key frame and such frames.
class MsMpeg4v2Frames : public SameBytesFrames {
public:
    explicit MsMpeg4v2Frames(int macroblocks)
        : SameBytesFrames(false), m_skipFrame(MakeMsMpeg4v2SkipFrame(macroblocks))
    {
    }
    bool HasRepeatFrame() const override { return true; }
    bool MakeRepeat(AVPacket* packet, int64_t /*frame*/) override { return SetPacketBytes(packet, m_skipFrame); }
    bool StandsAsKeyFrame() const override { return true; }

private:
    std::vector<uint8_t> m_skipFrame;
};

// FFmpeg's MPEG-4 encoder refuses a frame an hour or more after the last one
// it made ("time_incr too large"); a slide's key frames go through it again at
// least this often.
constexpr int64_t kLongestMpeg4EncoderPause = 60;

// MPEG-4 Part 2 frames tell their time: the "as before" frame is made for each
// repeat (MakeUncodedPVop), and the encoder's next frame told the seconds since
// the last frame in the stream instead of the last one it made.
class Mpeg4Frames : public StillFrames {
public:
    explicit Mpeg4Frames(const AVCodecContext* encoder)
        : m_ticksPerFrame(encoder->time_base.num), m_macroblocks(Macroblocks(encoder))
    {
        m_clock.resolution = encoder->time_base.den;
        m_clock.timeIncrementBits = Mpeg4TimeIncrementBits(encoder->time_base.den);
    }

    FrameVerdict TakeEncoded(AVPacket* packet, const EncodedFrame& frame) override
    {
        FrameVerdict verdict;
        const int64_t ticks = packet->pts * m_ticksPerFrame;
        const Mpeg4VopHeader header = ReadMpeg4VopHeader(packet->data, packet->size, m_clock);
        const int64_t told = m_streamSeconds - m_encodedSeconds;
        if (!header.found || header.timeIncrement != ticks % m_clock.resolution) {
            // Not the frame layout this is made for: every picture is encoded.
            if (frame.active)
                LogTrace("\tMPEG-4 frames are not as expected; every frame is encoded");
            verdict.stop = true;
            verdict.ok = told == 0;
            return verdict;
        }
        const int64_t seconds = m_clock.Seconds(ticks);
        if (told > 0 && !header.afterGroupHeader) {
            // The encoder counts the seconds from the last frame it made; the
            // decoder from the last frame in the stream.
            std::vector<uint8_t> bytes(packet->data, packet->data + packet->size);
            if (!DropMpeg4ModuloSeconds(bytes, told) || av_packet_make_writable(packet) < 0) {
                LogTrace("\tCould not retell the time of an MPEG-4 frame");
                verdict.ok = false;
                return verdict;
            }
            std::memcpy(packet->data, bytes.data(), bytes.size());
            av_shrink_packet(packet, static_cast<int>(bytes.size()));
        }
        m_streamSeconds = m_encodedSeconds = seconds;
        // The encoder has nothing left to add to the picture once its repeats
        // code (next to) no macroblock twice in a row.
        const int uncodedBytes = 8 + (m_macroblocks + 7) / 8;
        const bool repeat = frame.repeat && !frame.key;
        m_quietRepeats = repeat && packet->size <= uncodedBytes + 16 ? m_quietRepeats + 1 : 0;
        if (m_quietRepeats >= 2)
            verdict.picture = FrameVerdict::Picture::Stands;
        return verdict;
    }

    bool MakeRepeat(AVPacket* packet, int64_t frame) override
    {
        const int64_t ticks = frame * m_ticksPerFrame;
        const int64_t seconds = m_clock.Seconds(ticks);
        const std::vector<uint8_t> vop = MakeUncodedPVop(m_clock, ticks, seconds - m_streamSeconds, m_macroblocks);
        if (!SetPacketBytes(packet, vop))
            return false;
        m_streamSeconds = seconds;
        return true;
    }

    bool KeyFramesAgain() const override { return true; }
    bool KeyFrameMoves(const AVPacket* packet) const override
    {
        // Only a key frame laid out as RetimeMpeg4KeyVop expects it.
        std::vector<uint8_t> bytes(packet->data, packet->data + packet->size);
        return RetimeMpeg4KeyVop(bytes, m_clock, packet->pts * m_ticksPerFrame);
    }
    bool MoveKeyFrame(AVPacket* packet, const AVPacket* key, int64_t frame) override
    {
        const int64_t ticks = frame * m_ticksPerFrame;
        std::vector<uint8_t> bytes(key->data, key->data + key->size);
        if (!RetimeMpeg4KeyVop(bytes, m_clock, ticks))
            return false;
        if (!SetPacketBytes(packet, bytes))
            return false;
        if (av_packet_copy_props(packet, key) < 0) {
            av_packet_unref(packet);
            return false;
        }
        // The frames after it count their seconds from its group header.
        m_streamSeconds = m_clock.Seconds(ticks);
        return true;
    }
    bool StandsAsKeyFrame() const override { return true; }
    bool EncoderMustSee(int64_t frame) const override
    {
        return m_clock.Seconds(frame * m_ticksPerFrame) - m_encodedSeconds >= kLongestMpeg4EncoderPause;
    }
    bool AdjustsAfterStop() const override { return true; }

private:
    // The clock of the frames, the macroblocks of a picture, the whole seconds
    // of the last frame in the stream and of the last one the encoder made, and
    // how many repeats in a row the encoder coded (next to) nothing.
    Mpeg4VopClock m_clock;
    int64_t m_ticksPerFrame;
    int m_macroblocks;
    int64_t m_streamSeconds = 0;
    int64_t m_encodedSeconds = 0;
    int m_quietRepeats = 0;
};

// H.264 without reordering and with one reference frame: repeats are skipped P
// pictures made here (H264Skip) once the encoder has refined the picture for a
// few frames; the encoder's later slices are renumbered past them until its
// next IDR picture.
class H264Frames : public StillFrames {
public:
    explicit H264Frames(const h264::StreamInfo& info) : m_info(info) {}

    FrameVerdict TakeEncoded(AVPacket* packet, const EncodedFrame& frame) override
    {
        FrameVerdict verdict;
        if (m_info.lengthSize == 0 && !h264::IsAnnexB(packet->data, static_cast<size_t>(packet->size))) {
            // Framed by length prefixes, as the avcC record of the extradata
            // says (4 bytes when the extradata has start codes).
            if (m_inserted > 0) {
                LogTrace("\tH.264 packets changed their framing");
                verdict.ok = false;
                return verdict;
            }
            m_info.lengthSize = 4;
        }
        std::vector<uint8_t> bytes(packet->data, packet->data + packet->size);
        const std::optional<h264::PacketSlices> slices = h264::RenumberSlices(m_info, bytes, m_inserted);
        if (!slices) {
            if (m_inserted > 0) {
                // Pictures made here are in the stream already: this one cannot follow them.
                LogTrace("\tAn H.264 frame could not be renumbered");
                verdict.ok = false;
                return verdict;
            }
            LogTrace("\tH.264 frames are not as expected (%s); every frame is encoded", "unreadable slices");
            verdict.stop = true;
            return verdict;
        }
        if (slices->idr)
            m_inserted = 0;
        if (bytes.size() != static_cast<size_t>(packet->size) ||
            std::memcmp(bytes.data(), packet->data, bytes.size()) != 0) {
            // A new buffer, keeping the packet's timing and flags.
            ff::PacketPtr renumbered(av_packet_alloc());
            if (!renumbered || !SetPacketBytes(renumbered.get(), bytes) ||
                av_packet_copy_props(renumbered.get(), packet) < 0) {
                verdict.ok = false;
                return verdict;
            }
            av_packet_unref(packet);
            av_packet_move_ref(packet, renumbered.get());
        }
        m_frameNum = slices->frameNum;
        // The encoder refines a picture over the frames after it (a new slide
        // often comes as a P picture at a coarser quantiser); after two such
        // frames the picture stands, and its further repeats are made here.
        const bool repeat = frame.repeat && !frame.key && frame.first && frame.onTime;
        m_encodedRepeats = repeat ? m_encodedRepeats + 1 : 0;
        if (m_encodedRepeats >= 2)
            verdict.picture = FrameVerdict::Picture::Stands;
        return verdict;
    }

    bool MakeRepeat(AVPacket* packet, int64_t /*frame*/) override
    {
        const uint32_t frameNum = (m_frameNum + 1) % m_info.MaxFrameNum();
        const std::vector<uint8_t> picture = h264::MakeSkipPicture(m_info, frameNum);
        if (!SetPacketBytes(packet, picture))
            return false;
        m_frameNum = frameNum;
        ++m_inserted;
        return true;
    }

    bool CanStop(int frames) const override
    {
        if (m_inserted == 0)
            return true;
        LogTrace("\tThe H.264 encoder gave %d frames for one", frames);
        return false;
    }

private:
    h264::StreamInfo m_info;
    uint32_t m_inserted = 0;    // pictures made here since the encoder's last IDR
    uint32_t m_frameNum = 0;    // frame_num of the last picture in the stream
    int m_encodedRepeats = 0;   // repeats of the current picture the encoder made
};

// VP9 without hidden frames: repeats are frames that show the reference slot
// holding the encoder's last frame again (Vp9Frames), once the encoder has
// refined the picture for a few frames. They change no decoder state, so the
// encoder's frames follow them unchanged.
class Vp9StillFrames : public StillFrames {
public:
    FrameVerdict TakeEncoded(AVPacket* packet, const EncodedFrame& frame) override
    {
        FrameVerdict verdict;
        const std::optional<vp9::FrameHeader> header =
            vp9::ReadFrameHeader(packet->data, static_cast<size_t>(packet->size));
        if (!header || !header->shown) {
            // Frames made here change nothing, so stopping is safe at any time.
            LogTrace("\tVP9 frames are not as expected; every frame is encoded");
            verdict.stop = true;
            return verdict;
        }
        m_profile = header->profile;
        m_slot = vp9::FirstSlot(header->refreshSlots);
        // As for H.264: after two repeats through the encoder the picture stands.
        const bool repeat = frame.repeat && !frame.key && frame.first && frame.onTime;
        m_encodedRepeats = repeat ? m_encodedRepeats + 1 : 0;
        if (m_encodedRepeats >= 2 && m_slot >= 0)
            verdict.picture = FrameVerdict::Picture::Stands;
        else if (m_slot < 0)
            verdict.picture = FrameVerdict::Picture::DoesNotStand;
        return verdict;
    }

    bool MakeRepeat(AVPacket* packet, int64_t /*frame*/) override
    {
        return SetPacketBytes(packet, vp9::MakeShowExistingFrame(m_profile, m_slot));
    }

private:
    int m_profile = 0;
    int m_slot = -1;  // a slot holding the last frame shown, -1 if none
    int m_encodedRepeats = 0;
};

} // namespace

std::unique_ptr<StillFrames> MakeStillFrames(const AVCodecContext* encoder, bool modernContainer)
{
    switch (encoder->codec_id) {
    case AV_CODEC_ID_MSMPEG4V2: {
        auto frames = std::make_unique<MsMpeg4v2Frames>(Macroblocks(encoder));
        return frames->Ready() ? std::move(frames) : nullptr;
    }
    case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2: {
        auto frames = std::make_unique<SameBytesFrames>(true);
        return frames->Ready() ? std::move(frames) : nullptr;
    }
    case AV_CODEC_ID_MPEG4:
        // With B-frames the frames come out of order: every picture is encoded.
        if (encoder->max_b_frames == 0)
            return std::make_unique<Mpeg4Frames>(encoder);
        return nullptr;
    case AV_CODEC_ID_VP9:
        return std::make_unique<Vp9StillFrames>();
    case AV_CODEC_ID_H264: {
        if (!modernContainer)
            return nullptr;
        std::string why;
        const std::optional<h264::StreamInfo> info =
            h264::ReadStreamInfo(encoder->extradata, static_cast<size_t>(std::max(encoder->extradata_size, 0)), why);
        if (!info) {
            LogTrace("\tH.264 still pictures are encoded every frame: %s", why.c_str());
            return nullptr;
        }
        return std::make_unique<H264Frames>(*info);
    }
    default:
        return nullptr;
    }
}

} // namespace media
