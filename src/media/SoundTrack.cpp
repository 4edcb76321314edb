// The writer's sound and its silence thread (see SoundTrack.h).
#include "media/SoundTrack.h"

#include <algorithm>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "diagnostics/Log.h"
#include "media/AudioSink.h"
#include "media/CodecIdMap.h"

namespace media {
namespace {

constexpr int64_t kAudioFifoCapacity = 88200;
// Chunk for encoders that take any number of samples per frame (PCM).
constexpr int kVariableFrameSamples = 1152;
// How far the sound encoded alongside may fall behind the pictures.
constexpr int kMaxSoundLagSeconds = 2;

} // namespace

SoundTrack::~SoundTrack()
{
    StopSilence();
}

bool SoundTrack::Open(ff::CodecContextPtr encoder, AVStream* stream)
{
    m_encoder = std::move(encoder);
    m_stream = stream;
    AVCodecContext* enc = m_encoder.get();
    const AVCodec* codec = enc->codec;
    const AVCodecID id = enc->codec_id;
    const int32_t channels = enc->ch_layout.nb_channels;
    const int32_t rate = enc->sample_rate;

    if (!m_fifo.Init(kAudioFifoCapacity, channels, kSampleFormatS16)) {
        LogTrace("Could not initialize FIFO");
        return false;
    }

    const bool variable = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || enc->frame_size <= 0;
    m_frameSamples = variable ? kVariableFrameSamples : enc->frame_size;
    m_smallLastFrame = variable || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    m_pts = 0;
    m_silenceAgain = !variable && (id == AV_CODEC_ID_AAC || id == AV_CODEC_ID_MP3 || id == AV_CODEC_ID_MP2 ||
                                   id == AV_CODEC_ID_AC3);
    m_silentPacket.reset(av_packet_alloc());
    m_silentPacketRepeats = 0;
    m_silentFramesSent = 0;
    m_samplesAgain = 0;
    m_packetEnd = AV_NOPTS_VALUE;

    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_packet || !m_frame || !m_silentPacket) {
        LogTrace("could not open audio codec");
        return false;
    }
    m_frame->format = enc->sample_fmt;
    m_frame->sample_rate = rate;
    m_frame->nb_samples = static_cast<int>(m_frameSamples);
    if (av_channel_layout_copy(&m_frame->ch_layout, &enc->ch_layout) < 0 ||
        av_frame_get_buffer(m_frame.get(), 0) < 0) {
        LogTrace("could not open audio codec");
        return false;
    }
    if (enc->sample_fmt != AV_SAMPLE_FMT_S16) {
        SwrContext* converter = nullptr;
        const int ret = swr_alloc_set_opts2(&converter, &enc->ch_layout, enc->sample_fmt, rate, &enc->ch_layout,
                                            AV_SAMPLE_FMT_S16, rate, 0, nullptr);
        m_converter.reset(converter);
        if (ret < 0 || swr_init(converter) < 0) {
            LogTrace("could not open audio codec");
            return false;
        }
    }
    m_staging.assign(static_cast<size_t>(m_frameSamples) * static_cast<size_t>(channels), 0);
    return true;
}

void SoundTrack::Begin(bool held, bool dropBeforeZero, bool clamp)
{
    m_held = held;
    m_dropBeforeZero = dropBeforeZero;
    m_clamp = clamp;
    m_taking = m_stream != nullptr;
}

void SoundTrack::Release()
{
    StopSilence();
    m_taking = false;
    m_queue.clear();
    m_held = false;
    m_dropBeforeZero = false;
    m_fifo.Free();
    m_encoder.reset();
    m_stream = nullptr;
    m_frame.reset();
    m_converter.reset();
    m_packet.reset();
    m_silentPacket.reset();
    m_staging.clear();
    m_staging.shrink_to_fit();
    m_frameSamples = 0;
}

bool SoundTrack::EncodeFrame(const int16_t* samples, int64_t count)
{
    if (!m_encoder)
        return false;
    const int64_t frameSamples = (count < m_frameSamples && m_smallLastFrame) ? count : m_frameSamples;
    const int channels = m_encoder->ch_layout.nb_channels;
    const size_t values = static_cast<size_t>(count) * static_cast<size_t>(channels);
    const bool silent = m_silenceAgain && count == m_frameSamples &&
                        std::all_of(samples, samples + values, [](int16_t v) { return v == 0; });
    if (!silent) {
        m_silentFramesSent = 0;
        m_silentPacketRepeats = 0;
        av_packet_unref(m_silentPacket.get());
    } else if (m_silentPacketRepeats >= 2 && m_silentPacket->data && m_packetEnd != AV_NOPTS_VALUE) {
        // The encoder's silent packet once more, right after the last one queued.
        ff::PacketPtr queued(av_packet_alloc());
        if (!queued || av_packet_ref(queued.get(), m_silentPacket.get()) < 0 ||
            av_packet_make_writable(queued.get()) < 0)
            return false;
        queued->pts = queued->dts = m_packetEnd;
        queued->duration = frameSamples;
        m_packetEnd += frameSamples;
        m_pts += frameSamples;
        m_samplesAgain += frameSamples;
        QueuePacket(std::move(queued));
        WriteQueuedIfFree();
        return true;
    }
    AVFrame* frame = m_frame.get();
    if (av_frame_make_writable(frame) < 0)
        return false;
    frame->nb_samples = static_cast<int>(frameSamples);
    if (m_converter) {
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
        const int converted =
            swr_convert(m_converter.get(), frame->data, static_cast<int>(count), in, static_cast<int>(count));
        if (converted < 0)
            return false;
        if (converted < count)
            av_samples_set_silence(frame->data, converted, static_cast<int>(count - converted), channels,
                                   m_encoder->sample_fmt);
    } else {
        std::memcpy(frame->data[0], samples, values * sizeof(int16_t));
    }
    if (count < frameSamples)
        av_samples_set_silence(frame->data, static_cast<int>(count), static_cast<int>(frameSamples - count), channels,
                               m_encoder->sample_fmt);
    // The encoder's own time leaves out the silence written without it.
    frame->pts = m_pts - m_samplesAgain;
    m_pts += frameSamples;
    if (avcodec_send_frame(m_encoder.get(), frame) < 0)
        return false;
    if (silent)
        ++m_silentFramesSent;
    QueuePackets(silent);
    WriteQueuedIfFree();
    return true;
}

void SoundTrack::QueuePacket(ff::PacketPtr packet)
{
    packet->stream_index = m_stream->index;
    av_packet_rescale_ts(packet.get(), m_encoder->time_base, m_stream->time_base);
    std::lock_guard queueLock(m_queueLock);
    m_queue.push_back(std::move(packet));
}

void SoundTrack::WriteQueuedIfFree()
{
    // The container is busy while a picture is encoded; the picture's thread
    // writes the packets when it is done.
    std::unique_lock lock(m_owner.ContainerLock(), std::try_to_lock);
    if (lock.owns_lock())
        WriteQueuedLocked();
}

void SoundTrack::QueuePackets(bool silent)
{
    // Packets that may still hold sound from before the silence: the encoder
    // keeps a frame or two back.
    constexpr int64_t kEncoderHolds = 4;
    AVPacket* packet = m_packet.get();
    while (avcodec_receive_packet(m_encoder.get(), packet) == 0) {
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts += m_samplesAgain;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts += m_samplesAgain;
        if (m_dropBeforeZero && packet->pts != AV_NOPTS_VALUE && packet->pts < 0) {
            // Silence that starts before the first picture.
            av_packet_unref(packet);
            continue;
        }
        if (silent && m_silenceAgain && m_silentFramesSent > kEncoderHolds && packet->pts != AV_NOPTS_VALUE &&
            packet->duration == m_frameSamples && !packet->side_data_elems) {
            const bool same = m_silentPacket->data && m_silentPacket->size == packet->size &&
                              std::memcmp(m_silentPacket->data, packet->data, static_cast<size_t>(packet->size)) == 0;
            if (same) {
                ++m_silentPacketRepeats;
            } else {
                av_packet_unref(m_silentPacket.get());
                // A copy of its own: the container takes the packet's data.
                if (av_packet_ref(m_silentPacket.get(), packet) == 0 && av_packet_make_writable(m_silentPacket.get()) == 0)
                    m_silentPacketRepeats = 0;
                else
                    av_packet_unref(m_silentPacket.get());
            }
        }
        if (packet->pts != AV_NOPTS_VALUE)
            m_packetEnd = packet->pts + packet->duration;
        ff::PacketPtr queued(av_packet_alloc());
        if (!queued) {
            av_packet_unref(packet);
            break;
        }
        av_packet_move_ref(queued.get(), packet);
        QueuePacket(std::move(queued));
    }
}

void SoundTrack::WriteQueuedLocked(bool closing)
{
    if (m_held) {
        // The container's time starts with the first packet it writes, and the
        // sound's first packet starts before zero (the encoder's start-up
        // delay): the first pictures go out alone, so that the pictures keep
        // their times as when the sound is written after them.
        if (!closing && !m_owner.FirstPicturesWritten())
            return;
        m_owner.FlushInterleavingLocked();
        m_held = false;
    }
    std::vector<ff::PacketPtr> packets;
    {
        std::lock_guard queueLock(m_queueLock);
        packets.swap(m_queue);
    }
    // A failed audio write is not reported: the picture goes on (a packet out
    // of time order has failed the writer, which the next picture reports).
    for (ff::PacketPtr& packet : packets)
        m_owner.WritePacketLocked(packet.get());
}

int64_t SoundTrack::WriteSamples(const void* samples, int64_t count)
{
    if (count <= 0 || !m_taking || !samples)
        return 0;
    if (m_clamp) {
        // The sound never runs ahead of the pictures written so far.
        const int64_t limit = m_owner.SoundLimitSamples();
        const int64_t accepted = m_samplesAccepted.load();
        if (accepted + count > limit)
            count = std::max<int64_t>(0, limit - accepted);
        if (count == 0)
            return 0;
    }
    const int64_t frame = m_frameSamples;
    if (frame <= 0)
        return 0;
    const int channels = m_encoder->ch_layout.nb_channels;
    const int16_t* in = static_cast<const int16_t*>(samples);
    int64_t rest = count;
    const int64_t held = m_fifo.Count();
    if (held + count < frame) {
        if (m_fifo.WriteSamples(in, count) != count)
            return 0;
    } else {
        if (held > 0) {
            const int64_t read = m_fifo.Read(m_staging.data(), held);
            const int64_t missing = frame - read;
            std::memcpy(m_staging.data() + read * channels, in,
                        static_cast<size_t>(missing) * static_cast<size_t>(channels) * sizeof(int16_t));
            EncodeFrame(m_staging.data(), frame);
            in += missing * channels;
            rest -= missing;
        }
        while (rest >= frame) {
            EncodeFrame(in, frame);
            in += frame * channels;
            rest -= frame;
        }
        if (rest > 0)
            m_fifo.WriteSamples(in, rest);
    }
    m_samplesAccepted += count;
    return count;
}

int64_t SoundTrack::WriteSilence(int64_t count)
{
    if (count <= 0 || !m_stream)
        return 0;
    constexpr int64_t chunk = CAbstractAudioSink::kSilenceChunk;
    const int32_t channels = m_encoder ? m_encoder->ch_layout.nb_channels : 0;
    std::vector<int16_t> silence(static_cast<size_t>(chunk) * static_cast<size_t>(channels), 0);
    int64_t total = 0;
    int64_t remaining = count;
    while (remaining >= chunk) {
        if (m_owner.SoundAborted())
            return total;
        const int64_t taken = WriteSamples(silence.data(), chunk);
        total += taken;
        if (taken < chunk)
            return total;
        remaining -= chunk;
    }
    if (remaining > 0 && !m_owner.SoundAborted())
        total += WriteSamples(silence.data(), remaining);
    return total;
}

void SoundTrack::Finish(int64_t pictureMs)
{
    if (!m_taking)
        return;
    const int64_t rate = m_encoder->sample_rate;
    const int64_t soundMs =
        std::llround(static_cast<double>(m_samplesAccepted.load()) * 1000.0 / static_cast<double>(rate));
    if (pictureMs > soundMs) {
        const int64_t silenceMs = pictureMs - soundMs;
        const int64_t samples = rate * silenceMs / 1000;
        LogScopeTimer timer("Final silence %I64dms, %I64d samples", silenceMs, samples);
        WriteSilence(samples);
    }
    const int64_t held = m_fifo.Count();
    if (held > 0) {
        std::fill(m_staging.begin(), m_staging.end(), int16_t{0});
        const int64_t read = m_fifo.Read(m_staging.data(), held);
        EncodeFrame(m_staging.data(), read);
    }
    // What the encoder still holds, moved past the silence written without it.
    avcodec_send_frame(m_encoder.get(), nullptr);
    QueuePackets(false);
    std::lock_guard lock(m_owner.ContainerLock());
    WriteQueuedLocked(true);
}

void SoundTrack::PictureWritten()
{
    if (!m_silenceRunning.load())
        return;
    std::unique_lock lock(m_silenceLock);
    m_silenceWake.notify_one();
    // On a machine too busy to run the sound's thread the pictures wait for it:
    // the sound stays within reach of the pictures in the file, and nothing is
    // left for the end.
    const int64_t maxLag = static_cast<int64_t>(kMaxSoundLagSeconds) * m_encoder->sample_rate;
    m_soundCaughtUp.wait(lock, [&] {
        return m_silenceStop || !m_silenceRunning.load() ||
               m_owner.SoundLimitSamples() - m_samplesAccepted.load() <= maxLag;
    });
}

void SoundTrack::EncodeSilenceAlongside(bool held)
{
    if (!m_taking || m_silenceThread.joinable())
        return;
    m_silenceStop = false;
    m_held = held;
    m_silenceRunning = true;
    m_silenceThread = std::thread([this] { SilenceLoop(); });
}

void SoundTrack::SilenceLoop()
{
    // Woken once the pictures are at least one sound frame ahead, so that each
    // round encodes whole frames.
    const int64_t step = std::max<int64_t>(1, m_frameSamples);
    for (;;) {
        {
            std::unique_lock lock(m_silenceLock);
            m_soundCaughtUp.notify_all();
            m_silenceWake.wait(lock, [&] {
                return m_silenceStop || m_owner.SoundLimitSamples() - m_samplesAccepted.load() >= step;
            });
            if (m_silenceStop)
                break;
        }
        const int64_t missing = m_owner.SoundLimitSamples() - m_samplesAccepted.load();
        if (WriteSilence(missing) < missing && m_owner.SoundAborted())
            break;
    }
    // Pictures waiting for the sound go on; Finish writes what is missing.
    std::lock_guard lock(m_silenceLock);
    m_silenceRunning = false;
    m_soundCaughtUp.notify_all();
}

void SoundTrack::StopSilence()
{
    if (!m_silenceThread.joinable())
        return;
    {
        std::lock_guard lock(m_silenceLock);
        m_silenceStop = true;
    }
    m_silenceWake.notify_one();
    m_silenceThread.join();
}

} // namespace media
