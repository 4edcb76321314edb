#pragma once
// Decodes one media file and hands out its content converted to what the
// caller asks for: sound as interleaved samples at a chosen channel count,
// sample rate and sample format; pictures at a chosen size and pixel format,
// repeated or dropped to keep step with a chosen frame rate.
//
// A reader belongs to the thread that opened it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "progress/ProgressHandler.h"
#include "media/FFHandles.h"
#include "media/AVFileParams.h"
#include "media/FFImage.h"
#include "media/SamplesFifo.h"
#include "platform/HResult.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
class AudioResampler;
class ImageTransformer;

class CFFReader : public CProgressImpl {
public:
    explicit CFFReader(CProgressHandler* progress = nullptr);
    virtual ~CFFReader();
    CFFReader(const CFFReader&) = delete;
    CFFReader& operator=(const CFFReader&) = delete;

    // Opens the file. wanted (may be null) names the sound and pictures to
    // deliver; a codec of 0 there means that stream is not wanted. The wanted
    // sample format is a stored number (-1: the decoder's own, interleaved).
    // S_OK or E_FAIL; a failure leaves the reader closed.
    HRESULT Open(const std::string& path, const AVFileParams* wanted = nullptr, int32_t wantedSampleFormat = -1);
    void Close();

    // Places up to count sample frames into buffer (interleaved, in the
    // delivered format and channel count); with loop the file is rewound at
    // its end. Returns the number placed.
    int64_t ReadAudio(void* buffer, int64_t count, bool loop);
    // The next picture, paced to the wanted frame rate; null at the end.
    // The picture belongs to the reader and changes with the next call.
    CFFImagePtr ReadVideoFrame(bool loop);
    bool SeekToStart();
    // Milliseconds of the video stream; 0 without one.
    int64_t GetDuration();

    bool IsOpen() const { return m_container != nullptr; }
    const AVFileParams& GetDescription() const { return m_description; }
    bool HasAudio() const { return m_audioStream != nullptr; }
    bool HasVideo() const { return m_videoStream != nullptr; }
    int64_t GetPicturesDecoded() const { return m_picturesDecoded; }
    int64_t GetPicturesDelivered() const { return m_picturesDelivered; }
    int32_t GetChannelsDelivered() const { return m_channelsDelivered; }
    // Stored sample format of the samples ReadAudio delivers.
    int32_t GetSampleFormatDelivered() const { return m_sampleFormatDelivered; }
    int64_t GetSamplesInFifo() { return m_samplesFifo ? m_samplesFifo->Count() : 0; }
    const std::string& GetPath() const { return m_path; }
    // Milliseconds of the first audio stream (stream duration); 0 without one.
    int64_t GetAudioDuration() const;

private:
    bool SetupConverters(const AVFileParams* wanted, int32_t wantedSampleFormat);
    // Decodes the next frame of a stream into m_frame; false at the end (after
    // one rewind per pass with loop) or on abort.
    enum class Next { Frame, End, Error };
    Next DecodeNext(AVCodecContext* decoder, AVStream* stream, bool loop, bool& passHadOutput, bool& draining,
                    bool isAudio, int64_t toRead);
    // Converts m_frame's samples into m_converted; returns the sample frames.
    int64_t ConvertAudioFrame(bool flush);

    AVFileParams m_description;
    ff::InputPtr m_container;
    CFFImagePtr m_decodedPicture;
    CFFImagePtr m_convertedPicture;
    CFFImagePtr m_currentPicture;
    std::string m_path;
    std::unique_ptr<AVFileParams> m_wanted;
    std::unique_ptr<AudioResampler> m_resampler;
    std::unique_ptr<ImageTransformer> m_transformer;
    int64_t m_picturesDecoded = 0;
    int64_t m_picturesDelivered = 0;
    ff::CodecContextPtr m_audioDecoder;
    ff::CodecContextPtr m_videoDecoder;
    AVStream* m_audioStream = nullptr;
    AVStream* m_videoStream = nullptr;
    bool m_endReached = false;
    std::unique_ptr<CFFSamplesFifo> m_samplesFifo;
    int32_t m_channelsDelivered = 0;
    int32_t m_sampleFormatDelivered = -1;
    int32_t m_bytesPerFrameDelivered = 0;

    ff::FramePtr m_frame;
    ff::PacketPtr m_packet;
    std::vector<uint8_t> m_converted;
    bool m_audioDraining = false;
    bool m_videoDraining = false;
    bool m_audioResamplerFlushed = false;
    // Whether the current pass over the file (since opening or the last
    // rewind) gave anything; a loop rewinds only then.
    bool m_audioPassHadOutput = false;
    bool m_videoPassHadOutput = false;
};
