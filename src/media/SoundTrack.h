#pragma once
// The writer's sound: interleaved signed 16-bit samples gathered into the
// encoder's frames (converted to the layout it wants), encoded, and the
// packets interleaved with the pictures in the container; and the thread that
// encodes a silent sound track alongside the pictures.
//
// The samples may come from another thread than the pictures. The encoder
// works outside the container's lock: its packets wait in a queue and go into
// the container when the container is free, else after the picture that holds
// it (the picture's thread calls WriteQueuedLocked).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

#include "media/FFHandles.h"
#include "media/SamplesFifo.h"

struct AVPacket;
struct AVStream;

namespace media {

// What the sound needs of the file it goes into (the writer).
class SoundTrackOwner {
public:
    virtual ~SoundTrackOwner() = default;
    // Held while anything goes into the container.
    virtual std::mutex& ContainerLock() = 0;
    // Hands one packet to the container (which takes its contents). Caller
    // holds the container's lock.
    virtual bool WritePacketLocked(AVPacket* packet) = 0;
    // Writes out what the container's interleaving holds. Caller holds the
    // container's lock.
    virtual void FlushInterleavingLocked() = 0;
    // Whether the first pictures are in, so that sound held back may follow.
    virtual bool FirstPicturesWritten() const = 0;
    // The samples the sound may reach while it is clamped to the pictures.
    virtual int64_t SoundLimitSamples() const = 0;
    virtual bool SoundAborted() const = 0;
};

class SoundTrack {
public:
    explicit SoundTrack(SoundTrackOwner& owner) : m_owner(owner) {}
    ~SoundTrack();
    SoundTrack(const SoundTrack&) = delete;
    SoundTrack& operator=(const SoundTrack&) = delete;

    // Takes an opened encoder and its stream; false when the sound's buffers
    // cannot be made (the reason is logged).
    bool Open(ff::CodecContextPtr encoder, AVStream* stream);
    // The file's header is written: samples are taken from now on. held: the
    // packets wait for the first pictures (the container's time must start with
    // a picture); dropBeforeZero: the packet that starts before the first
    // picture is left out (containers whose packets go in time order refuse it).
    // clamp: the sound never runs ahead of the pictures.
    void Begin(bool held, bool dropBeforeZero, bool clamp);
    // Releases everything but the count of samples taken.
    void Release();
    // A new file: the count starts again.
    void ResetCount() { m_samplesAccepted = 0; }

    // Interleaved signed 16-bit samples; the number taken.
    int64_t WriteSamples(const void* samples, int64_t count);
    int64_t WriteSilence(int64_t count);
    int64_t SamplesAccepted() const { return m_samplesAccepted.load(); }
    const AVCodecContext* Encoder() const { return m_encoder.get(); }

    // Writes the packets that wait for the container, once the first pictures
    // are in or when closing. Caller holds the container's lock.
    void WriteQueuedLocked(bool closing = false);
    // The end of the file: silence up to pictureMs (the pictures' length),
    // what the encoder still holds, and every packet into the container.
    void Finish(int64_t pictureMs);

    // The sound track is silence, encoded on a thread of its own while the
    // pictures are written, keeping up with them. held: as in Begin.
    void EncodeSilenceAlongside(bool held);
    // A picture was written: the silence thread may go on; the picture's
    // thread waits while the silence is far behind.
    void PictureWritten();
    void StopSilence();

private:
    // Encodes count samples (fewer than one encoder frame only at the end).
    bool EncodeFrame(const int16_t* samples, int64_t count);
    // Takes the encoder's packets into the queue (moved past the silence
    // written without it); silent: they came of silent frames only.
    void QueuePackets(bool silent);
    // One encoded packet into the queue, in the stream's time.
    void QueuePacket(ff::PacketPtr packet);
    // Writes the queue now unless a picture is being written.
    void WriteQueuedIfFree();
    void SilenceLoop();

    SoundTrackOwner& m_owner;
    ff::CodecContextPtr m_encoder;
    AVStream* m_stream = nullptr;
    bool m_taking = false;
    bool m_clamp = false;
    std::atomic<int64_t> m_samplesAccepted{0};
    CFFSamplesFifo m_fifo;

    // One encoder frame of signed 16-bit samples assembled from the FIFO, the
    // encoder's frame, and the layout converter when the encoder wants planar
    // or floating-point samples.
    std::vector<int16_t> m_staging;
    ff::FramePtr m_frame;
    ff::ResamplerPtr m_converter;
    ff::PacketPtr m_packet;
    int64_t m_frameSamples = 0;
    int64_t m_pts = 0;
    bool m_smallLastFrame = false;
    // Digital silence (codecs whose silent frames are independent of when they
    // stand: AAC, MP3, MP2, AC-3). Once the encoder, fed nothing but silent
    // frames, has put out the very same packet three times in a row, further
    // silent frames are that packet again, written without the encoder; the
    // encoder's own time then leaves them out, and its later packets are moved
    // past them (the frames it still holds are silent too).
    bool m_silenceAgain = false;
    ff::PacketPtr m_silentPacket;        // the encoder's last packet of silence
    int m_silentPacketRepeats = 0;       // how often in a row it came again
    int64_t m_silentFramesSent = 0;      // silent frames in a row given to the encoder
    int64_t m_samplesAgain = 0;          // samples written as m_silentPacket again
    int64_t m_packetEnd = AV_NOPTS_VALUE;  // end of the last packet queued, encoder time
    // Encoded sound waiting for the container (in stream time), in order.
    std::mutex m_queueLock;
    std::vector<ff::PacketPtr> m_queue;
    bool m_held = false;
    bool m_dropBeforeZero = false;

    // The silence thread and what wakes it.
    std::thread m_silenceThread;
    std::atomic<bool> m_silenceRunning{false};
    std::mutex m_silenceLock;
    std::condition_variable m_silenceWake;
    std::condition_variable m_soundCaughtUp;
    bool m_silenceStop = false;
};

} // namespace media
