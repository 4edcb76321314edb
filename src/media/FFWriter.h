#pragma once
// Writes one media file: a container with at most one video stream and at most
// one audio stream, encoded through the FFmpeg libraries.
//
// Producers hand pictures as 24-bit B,G,R bitmaps (PutBitmap + EncodePicture)
// or as pictures already in the encoder's format and size (WriteImage), and
// sound as interleaved signed 16-bit samples (WriteSamples, WriteSilence);
// encoders that want another sample layout get it converted (SoundTrack).
//
// The writer coordinates its parts: the container and streams are set up by
// StreamSetup (each encoder's tuning a row of EncoderTuning), repeats of a
// still picture are made by StillRepeater where its codec family allows, the
// sound goes through SoundTrack (with its silence thread), and the packets of
// FLV and ASF go in time order through PacketOrder. The pictures, their
// conversion from bitmaps and the container itself stay here.
//
// Video and audio may be fed from different threads; Create, Close and
// destruction belong to the owning thread while nobody feeds the writer. Each
// encoder works outside the container's lock, so the sound is encoded on one
// core while the pictures are encoded on the other.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "progress/ProgressHandler.h"
#include "media/AVFileParams.h"
#include "media/AudioSink.h"
#include "media/FFHandles.h"
#include "media/PacketOrder.h"
#include "media/SoundTrack.h"
#include "media/StillRepeats.h"
#include "media/TimingStat.h"
#include "media/VideoSink.h"

struct AVOutputFormat;
struct AVStream;

namespace platform {
struct Bitmap;
}

// Whether the writer puts these parameters' pictures into a bare H.264 stream
// without container (then without sound; the muxer wraps it later): every
// H.264 output but one named ".mp4", which gets a real MP4 container.
bool IsRawPictureStream(const AVFileParams& params);

class CFFWriter : public CAbstractAudioSink,
                  public CAbstractVideoSink,
                  public CProgressImpl,
                  private media::SoundTrackOwner {
public:
    explicit CFFWriter(CProgressHandler* progress = nullptr);
    ~CFFWriter() override;
    CFFWriter(const CFFWriter&) = delete;
    CFFWriter& operator=(const CFFWriter&) = delete;

    // Opens the file and writes its header. Without overwrite an existing file
    // is kept and the next free "<base>_<n>.<format>" is written instead. On
    // failure everything set up so far is released again.
    bool Create(const AVFileParams& params, int32_t sourceWidth, int32_t sourceHeight, const std::string& path,
                bool overwrite, bool clampAudioToVideo);
    // An MP3 file at the parameters' audio bit rate, sample rate and channels;
    // the path's extension becomes ".mp3".
    bool CreateAudioFile(const std::string& path, const AVFileParams& params);

    // Loads a bitmap of the source size as the current picture (converted to the
    // encoder's format and size).
    void PutBitmap(const platform::Bitmap& bitmap);
    // The same from packed B,G,R rows.
    void PutPixels(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height);
    // Encodes the current picture once. False on abort, on the frame limit of
    // "swf" or on a write error.
    bool EncodePicture();

    // The sound track is silence: it is encoded on a thread of the writer's own
    // while the pictures are written, keeping up with them, instead of all at
    // Close. For a writer with pictures and sound whose sound is clamped to the
    // pictures and fed by nobody else.
    void EncodeSilenceAlongside();

    // Drains the encoders, pads the sound with silence up to the picture's
    // length, writes the trailer and releases everything. Any number of times.
    void Close();

    // The name actually opened.
    std::string GetFileName() const { return m_fileName; }
    int64_t GetFramesWritten() const { return m_framesWritten.load(); }
    int64_t GetSamplesAccepted() const { return m_sound.SamplesAccepted(); }
    int64_t GetExpectedDuration() const { return m_expectedDuration; }
    void SetExpectedDuration(int64_t milliseconds) { m_expectedDuration = milliseconds; }
    const AVFileParams& GetParams() const { return m_params; }
    bool HasVideo() const { return m_videoStream != nullptr; }
    bool HasAudio() const { return m_audioStream != nullptr; }
    const TimingStat& GetEncodeTiming() const { return m_encodeTiming; }
    // Repeats of a still picture written without the encoder (StillRepeats.h).
    int64_t GetStillFramesWritten() const { return m_still.FramesWritten(); }

    // Audio sink: interleaved signed 16-bit samples with GetChannels() channels.
    int64_t WriteSamples(const void* samples, int64_t count) override;
    int64_t WriteSilence(int64_t count) override;
    int32_t GetSampleFormat() override;
    int32_t GetChannels() override;
    int32_t GetSampleRate() override;

    // Video sink.
    bool WriteImage(const CFFImage& image, int32_t repeat) override;
    int32_t GetPixelFormat() override;
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    double GetFrameRate() override;

    // Frames the "swf" container may hold.
    static constexpr int64_t kSwfFrameLimit = 16000;
    // Whether the container holds all the frames it may (see EncodePicture).
    bool IsAtFrameLimit() const;
    // Whether a packet could not be written in time order (see m_timeOrdered):
    // the file is incomplete, and the writer takes no more pictures. Until the
    // next Create.
    bool HasFailed() const { return m_failed.load(); }

private:
    bool OpenOutput(const std::string& path, bool overwrite);
    bool SetupVideo();
    bool SetupAudio();
    // Hands one packet to the container (which takes its contents). False on a
    // write error, or when a packet would go back in time in a container that
    // needs time order (the writer has then failed). Caller holds m_lock.
    bool WriteToContainerLocked(AVPacket* packet);
    // The packets that m_order may hand over now; all of them at the end.
    bool WriteOrderedLocked(bool flush);
    // Notes the first failure and logs why.
    void Fail(const std::string& why);
    void Release();

    // Sends one picture to the video encoder and writes what comes out (asKey:
    // as a key frame). Caller holds m_lock.
    bool EncodeVideoFrameLocked(AVFrame* frame, bool asKey = false);
    // The current picture once more, through the encoder or, for a still
    // picture, as a frame made here (see StillRepeater). Caller holds m_lock.
    bool EncodeRepeatLocked();
    // What the sound needs of the file (SoundTrack.h).
    std::mutex& ContainerLock() override { return m_lock; }
    bool WritePacketLocked(AVPacket* packet) override;
    void FlushInterleavingLocked() override;
    bool FirstPicturesWritten() const override;
    int64_t SoundLimitSamples() const override;
    bool SoundAborted() const override;
    // Tells the encoder that the stream ends and writes everything it still
    // holds (B-frames, look-ahead, the last sound frame). Caller holds m_lock.
    bool DrainEncoderLocked(AVCodecContext* encoder, AVStream* stream, AVPacket* packet);
    bool WritePacketsLocked(AVCodecContext* encoder, AVStream* stream, AVPacket* packet);
    // A picture of the pool that the encoder no longer references. Caller holds m_lock.
    AVFrame* WritablePictureLocked();
    bool IsSwf() const;
    bool CheckSwfLimit();

    TimingStat m_encodeTiming{"video encoding", true};
    AVFileParams m_params;
    // The codecs of m_params in today's numbering: the stored ids are
    // translated once, when the writer is created.
    AVCodecID m_videoCodecId = AV_CODEC_ID_NONE;
    AVCodecID m_audioCodecId = AV_CODEC_ID_NONE;
    ff::OutputPtr m_container;
    const AVOutputFormat* m_outputFormat = nullptr;
    // FLV and ASF: every packet of the file at or after the one before it,
    // whichever stream (ASF packs several streams' payloads into one data
    // packet and asserts that their times never go back; FLV refuses such a
    // packet). The writer orders the packets itself and hands them to the
    // muxer one by one: a packet that could only go back in time fails the
    // writer with the reason instead.
    bool m_timeOrdered = false;
    media::PacketOrder m_order;
    std::atomic<bool> m_failed{false};
    std::atomic<int64_t> m_framesWritten{0};
    std::string m_fileName;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    ff::CodecContextPtr m_videoEncoder;
    int64_t m_expectedDuration = 0;
    std::mutex m_lock;
    bool m_clampAudioToVideo = false;
    bool m_headerWritten = false;

    // Video: the source picture (bitmap rows), the converter, and a small pool
    // of encoder pictures so that a new picture never overwrites one the
    // encoder still holds (B-frames, look-ahead).
    ff::ScalerPtr m_scaler;
    ff::FramePtr m_sourcePicture;
    std::vector<ff::FramePtr> m_pictures;
    AVFrame* m_currentPicture = nullptr;  // one of m_pictures
    ff::PacketPtr m_videoPacket;
    int32_t m_sourceWidth = 0;
    int32_t m_sourceHeight = 0;

    // Repeats of a still picture written without the encoder.
    media::StillRepeater m_still;

    // The sound, its interleaving with the pictures, and its silence thread.
    media::SoundTrack m_sound;
};
