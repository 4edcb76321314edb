/*
 * Opens a media file and delivers its first audio stream and its first video stream that is not
 * cover art. Audio comes out as interleaved samples in a requested format, rate and channel count,
 * and video as pictures in a requested size and pixel format at a requested frame rate. DecodeNext
 * serves both: it feeds one stream's packets to its decoder, drops the other packets, drains at
 * the end of the file and rewinds when looping. Surplus audio waits in a sample FIFO for the next
 * read. Open fails while a file is already open, and Close makes the reader reusable.
 */
#include "media/FFReader.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include "diagnostics/Log.h"
#include "media/AudioResampler.h"
#include "media/CodecIdMap.h"
#include "media/ImageTransformer.h"
#include "media/MediaUtils.h"

namespace {

constexpr int64_t kFifoCapacity = 88200;
// Consecutive decoder errors after which a stream counts as undecodable.
constexpr int kMaxDecodeErrors = 64;
// SetupConverters refuses to deliver more channels than this.
constexpr int32_t kMaxChannels = 8;

} // namespace

CFFReader::CFFReader(CProgressHandler* progress) : CProgressImpl(progress) {}

// Close returns at once when nothing is open.
CFFReader::~CFFReader()
{
    Close();
}

// A null wanted keeps the file's own parameters for both streams. A zero codec in wanted skips
// that stream, and a wantedSampleFormat of -1 keeps the decoder's sample format.
HRESULT CFFReader::Open(const std::string& path, const AVFileParams* wanted, int32_t wantedSampleFormat)
{
    if (m_container.get())
        return E_FAIL;
    RegisterMediaLibraries();

    // The codecs start at 0, so a stream the file lacks or that is not wanted reads as 0.
    m_description = AVFileParams();
    m_description.videoCodec = 0;
    m_description.audioCodec = 0;
    const bool wantAudio = !wanted || wanted->audioCodec != 0;
    const bool wantVideo = !wanted || wanted->videoCodec != 0;

    AVFormatContext* container = nullptr;
    if (avformat_open_input(&container, path.c_str(), nullptr, nullptr) < 0) {
        LogTrace("\tError openning %s", path);
        return E_FAIL;
    }
    // From here the container is owned, so Close releases it on every later failure.
    m_container.reset(container);
    // A failure here is only logged; opening goes on with what the header gave.
    if (avformat_find_stream_info(container, nullptr) < 0)
        LogTrace("Failed to find stream info");

    // The first stream of each kind wins; later streams of the same kind are ignored.
    for (unsigned i = 0; i < container->nb_streams; ++i) {
        AVStream* stream = container->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO && wantAudio && !m_audioStream)
            m_audioStream = stream;
        // Cover art of a music file is a picture, not a video stream.
        if (type == AVMEDIA_TYPE_VIDEO && wantVideo && !m_videoStream &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            m_videoStream = stream;
    }

    if (m_audioStream) {
        const AVCodecParameters* par = m_audioStream->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        if (!decoder) {
            LogTrace("\tCould not find decoder for codec id %d", FromAVCodecID(par->codec_id));
            Close();
            return E_FAIL;
        }
        m_description.audioCodec = FromAVCodecID(par->codec_id);
        m_description.audioBitRate = static_cast<int32_t>(std::clamp<int64_t>(par->bit_rate, 0, INT32_MAX));
        m_description.sampleRate = par->sample_rate;
        m_description.channels = par->ch_layout.nb_channels;
        m_audioDecoder.reset(avcodec_alloc_context3(decoder));
        // Besides open errors, a sample rate of 0 or below, one above
        // AudioResampler::kMaxSampleRate, or no channels also fail the open.
        if (!m_audioDecoder || avcodec_parameters_to_context(m_audioDecoder.get(), par) < 0 ||
            avcodec_open2(m_audioDecoder.get(), decoder, nullptr) < 0 || m_audioDecoder->sample_rate <= 0 ||
            m_audioDecoder->sample_rate > AudioResampler::kMaxSampleRate ||
            m_audioDecoder->ch_layout.nb_channels <= 0) {
            LogTrace("\tCould not open codec %s", decoder->name);
            Close();
            return E_FAIL;
        }
        // Any non-null wanted sets the delivered channel count, even one that skips audio.
        // SetupConverters may still replace it with the decoder's count.
        m_channelsDelivered = wanted ? wanted->channels : m_audioDecoder->ch_layout.nb_channels;
    }

    if (m_videoStream) {
        m_picturesDecoded = 0;
        m_picturesDelivered = 0;
        const AVCodecParameters* par = m_videoStream->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        if (!decoder) {
            LogTrace("\tCould not find decoder for codec id %d", FromAVCodecID(par->codec_id));
            Close();
            return E_FAIL;
        }
        m_description.videoCodec = FromAVCodecID(par->codec_id);
        // The stream's own bit rate, else the whole container's.
        const int64_t bitRate = par->bit_rate ? par->bit_rate : container->bit_rate;
        m_description.videoBitRate = static_cast<int32_t>(std::clamp<int64_t>(bitRate, 0, INT32_MAX));
        // r_frame_rate, else avg_frame_rate. A rate of 0 turns off the frame-rate matching in
        // ReadVideoFrame.
        AVRational rate = m_videoStream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = m_videoStream->avg_frame_rate;
        m_description.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
        m_description.width = par->width;
        m_description.height = par->height;
        m_videoDecoder.reset(avcodec_alloc_context3(decoder));
        if (!m_videoDecoder || avcodec_parameters_to_context(m_videoDecoder.get(), par) < 0 ||
            avcodec_open2(m_videoDecoder.get(), decoder, nullptr) < 0) {
            LogTrace("\tCould not open codec %s", decoder->name);
            Close();
            return E_FAIL;
        }
        m_description.sourcePixelFormat = FromAVPixelFormat(m_videoDecoder->pix_fmt);
        m_decodedPicture = std::make_shared<CFFImage>();
        // The planes are allocated now only when the decoder already knows the format and size.
        // Otherwise ReadVideoFrame allocates them at the first picture.
        if (m_videoDecoder->pix_fmt != AV_PIX_FMT_NONE && par->width > 0 && par->height > 0)
            m_decodedPicture->Allocate(m_description.sourcePixelFormat, par->width, par->height);
        // ReadVideoFrame hands out this pointer. It is the decoded picture unless SetupConverters
        // switches it to a converted one.
        m_currentPicture = m_decodedPicture;
    }

    m_path = path;
    m_endReached = false;
    std::string base, extension;
    SplitExtension(path, base, extension);
    m_description.format = extension;

    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_frame || !m_packet || !SetupConverters(wanted, wantedSampleFormat)) {
        LogTrace("\tFailed to initialize resample contexts");
        Close();
        return E_FAIL;
    }
    return S_OK;
}

// The target is wanted, or the file's own description when only a sample format is asked for. With
// neither, m_wanted stays empty and nothing but sample-format changes is converted.
bool CFFReader::SetupConverters(const AVFileParams* wanted, int32_t wantedSampleFormat)
{
    const AVFileParams* target = wanted;
    if (!wanted && wantedSampleFormat != -1)
        target = &m_description;
    if (target)
        m_wanted = std::make_unique<AVFileParams>(*target);

    if (m_audioStream) {
        const AVSampleFormat decoderFormat = m_audioDecoder->sample_fmt;
        // The delivered format is the wanted one, else the decoder's interleaved equivalent, else
        // 16-bit. Whether the decoder's format has an equivalent comes from FromAVSampleFormat.
        int32_t delivered = wantedSampleFormat;
        if (delivered == -1)
            delivered = FromAVSampleFormat(decoderFormat);
        if (delivered < 0)
            delivered = kSampleFormatS16;  // a decoder format without an interleaved equivalent
        const AVSampleFormat outFormat = ToAVSampleFormat(delivered);
        if (outFormat == AV_SAMPLE_FMT_NONE || m_channelsDelivered <= 0 || m_channelsDelivered > kMaxChannels)
            return false;
        const int32_t decoderChannels = m_audioDecoder->ch_layout.nb_channels;
        const int32_t decoderRate = m_audioDecoder->sample_rate;
        // The output rate follows the target only when the target wants audio.
        const int32_t outRate = (target && target->audioCodec != 0) ? target->sampleRate : decoderRate;
        if (outRate <= 0)
            return false;
        // Planar decoder output is always made interleaved.
        if ((target && target->audioCodec != 0 &&
             (m_channelsDelivered != decoderChannels || outRate != decoderRate)) ||
            outFormat != decoderFormat) {
            // For example, 44100 Hz stereo with 48000 Hz wanted gets a resampler. The same input
            // with 44100 Hz stereo in the decoder's format wanted does not.
            m_resampler = std::make_unique<AudioResampler>();
            if (!m_resampler->Init(decoderChannels, decoderRate, decoderFormat, m_channelsDelivered, outRate,
                                   outFormat)) {
                LogTrace("\tError initializing audio resample context");
                return false;
            }
        } else {
            // Without a resampler the delivered channel count is the decoder's, so
            // ConvertAudioFrame's direct copy matches the FIFO and the buffer sizes.
            m_channelsDelivered = decoderChannels;
        }
        m_sampleFormatDelivered = delivered;
        // Bytes per sample frame: for example 2 channels × 2 bytes = 4 for stereo 16-bit.
        m_bytesPerFrameDelivered = m_channelsDelivered * av_get_bytes_per_sample(outFormat);
        m_samplesFifo = std::make_unique<CFFSamplesFifo>();
        if (!m_samplesFifo->Init(kFifoCapacity, m_channelsDelivered, delivered))
            return false;
        m_audioResamplerFlushed = false;
    }

    // Pictures are converted only when the target wants video and its size or pixel format differs
    // from the file's; otherwise they are delivered as decoded.
    if (m_videoStream && target && target->videoCodec != 0 &&
        (target->width != m_description.width || target->height != m_description.height ||
         target->sourcePixelFormat != m_description.sourcePixelFormat)) {
        if (target->width <= 0 || target->height <= 0 ||
            ToAVPixelFormat(target->sourcePixelFormat) == AV_PIX_FMT_NONE)
            return false;
        m_transformer = std::make_unique<ImageTransformer>(target->width, target->height, target->sourcePixelFormat);
        // The converted picture becomes what ReadVideoFrame returns. An allocation failure fails
        // the whole open.
        m_convertedPicture = std::make_shared<CFFImage>(target->sourcePixelFormat, target->width, target->height);
        if (m_convertedPicture->IsEmpty())
            return false;
        m_currentPicture = m_convertedPicture;
    }
    return true;
}

void CFFReader::Close()
{
    if (!m_container)
        return;
    m_decodedPicture.reset();
    m_convertedPicture.reset();
    m_currentPicture.reset();
    m_audioDecoder.reset();
    m_videoDecoder.reset();
    m_container.reset();
    m_resampler.reset();
    m_transformer.reset();
    m_samplesFifo.reset();
    m_wanted.reset();
    m_frame.reset();
    m_packet.reset();
    // shrink_to_fit releases the memory of the conversion buffer, not just its contents.
    m_converted.clear();
    m_converted.shrink_to_fit();
    m_audioStream = nullptr;
    m_videoStream = nullptr;
    m_audioDraining = false;
    m_videoDraining = false;
    m_audioPassHadOutput = false;
    m_videoPassHadOutput = false;
    m_path.clear();
}

// Each round first asks the decoder for a frame and, when it wants input, reads packets until one
// of this stream is sent. Frame leaves the picture or samples in m_frame. End covers abort, the
// end of the file and a failed rewind. Error comes from the first video decode error, or after
// more than kMaxDecodeErrors audio errors within one call.
CFFReader::Next CFFReader::DecodeNext(AVCodecContext* decoder, AVStream* stream, bool loop, bool& passHadOutput,
                                      bool& draining, bool isAudio, int64_t toRead)
{
    int errors = 0;
    bool justSent = false;
    for (;;) {
        // Abort is checked every round, so a long read stops within one packet.
        if (IsAborted())
            return Next::End;
        int ret = avcodec_receive_frame(decoder, m_frame.get());
        if (ret == 0) {
            passHadOutput = true;
            return Next::Frame;
        }
        if (ret == AVERROR_EOF) {
            // Rewind only after a pass that gave something: a file without a
            // single decodable frame must not loop forever.
            if (loop && passHadOutput) {
                // SeekToStart rewinds both streams and clears passHadOutput through the member it
                // refers to. The next pass therefore has to produce output again before it may
                // rewind.
                if (!SeekToStart())
                    return Next::End;
                continue;
            }
            return Next::End;
        }
        if (ret != AVERROR(EAGAIN)) {
            if (!isAudio || ++errors > kMaxDecodeErrors)
                return Next::Error;
            LogTrace("\tCould not decode audio");
            continue;
        }
        // A packet was just sent and the decoder still gave nothing; this is only logged.
        if (justSent && isAudio)
            LogTrace("Zero decoded size %s; to read %I64d samples; Loop:%d", m_path, toRead, loop ? 1 : 0);
        justSent = false;
        // While draining, EAGAIN means the decoder has nothing left.
        if (draining)
            return Next::End;  // a decoder that asks for input while draining has nothing more
        ret = av_read_frame(m_container.get(), m_packet.get());
        if (ret < 0) {
            // End of the file (or a read error): take out what the decoder holds.
            draining = true;
            // The null packet switches the decoder to draining, after which it returns its held
            // frames and then AVERROR_EOF.
            avcodec_send_packet(decoder, nullptr);
            continue;
        }
        // Packets of the other stream are dropped, so reading one stream consumes the other's
        // packets that come up in between.
        if (m_packet->stream_index != stream->index) {
            av_packet_unref(m_packet.get());
            continue;
        }
        ret = avcodec_send_packet(decoder, m_packet.get());
        // The packet is released right after sending; the decoder keeps its own reference.
        av_packet_unref(m_packet.get());
        if (ret < 0 && ret != AVERROR(EAGAIN)) {
            // Send errors are counted the same way as receive errors.
            if (!isAudio || ++errors > kMaxDecodeErrors)
                return Next::Error;
            LogTrace("\tCould not decode audio");
            continue;
        }
        justSent = true;
    }
}

// Converts m_frame, or with flush the resampler's held samples, into m_converted in the delivered
// layout. It returns the number of sample frames produced, with 0 for nothing or on failure.
int64_t CFFReader::ConvertAudioFrame(bool flush)
{
    if (flush) {
        if (!m_resampler)
            return 0;
        const int64_t bound = m_resampler->GetOutputBound(0);
        if (bound <= 0)
            return 0;
        m_converted.resize(static_cast<size_t>(bound * m_bytesPerFrameDelivered));
        return std::max<int64_t>(0, m_resampler->Convert(nullptr, 0, m_converted.data(), bound));
    }
    // An empty frame yields nothing and is left for the caller to release.
    const int64_t samples = m_frame->nb_samples;
    if (samples <= 0) {
        LogTrace("Zero samples decoded");
        return 0;
    }
    const auto format = static_cast<AVSampleFormat>(m_frame->format);
    const int32_t channels = m_frame->ch_layout.nb_channels;
    const int32_t rate = m_frame->sample_rate;
    if (channels <= 0 || rate <= 0 || channels > 64)
        return 0;
    const AVSampleFormat outFormat = ToAVSampleFormat(m_sampleFormatDelivered);
    const int32_t outRate = m_resampler ? m_resampler->GetOutRate()
                                        : (m_wanted && m_wanted->audioCodec != 0 ? m_wanted->sampleRate
                                                                                  : m_audioDecoder->sample_rate);
    // A direct copy works only with no resampler and a frame already in the delivered format.
    // data[0] then holds every channel interleaved; for example 1024 stereo 16-bit samples copy
    // 4096 bytes.
    if (!m_resampler && format == outFormat && channels == m_channelsDelivered && rate == outRate) {
        const size_t bytes = static_cast<size_t>(samples) * static_cast<size_t>(m_bytesPerFrameDelivered);
        if (m_converted.size() < bytes)
            m_converted.resize(bytes);
        std::memcpy(m_converted.data(), m_frame->data[0], bytes);
        return samples;
    }
    // A stream whose layout, rate or format changes midway gets a converter for
    // what it has become; what is delivered stays the same.
    if (!m_resampler || !m_resampler->TakesInput(channels, rate, format)) {
        if (!m_resampler)
            m_resampler = std::make_unique<AudioResampler>();
        // If Init fails the resampler is dropped, so the next frame tries again from scratch.
        if (!m_resampler->Init(channels, rate, format, m_channelsDelivered, outRate, outFormat)) {
            m_resampler.reset();
            return 0;
        }
    }
    // The buffer grows to the resampler's bound for this input and is never shrunk here.
    int64_t bound = m_resampler->GetOutputBound(samples);
    if (bound <= 0)
        return 0;
    m_converted.resize(std::max(m_converted.size(), static_cast<size_t>(bound * m_bytesPerFrameDelivered)));
    const int64_t converted = m_resampler->Convert(m_frame->extended_data, samples, m_converted.data(), bound);
    if (converted <= 0) {
        LogTrace("Zero samples resampled");
        return 0;
    }
    return converted;
}

// Fills buffer with up to count sample frames in the delivered layout and returns how many. The
// FIFO is read first, and when it holds enough nothing is decoded. Fewer than count come back only
// at the end, on abort or on a decode error.
int64_t CFFReader::ReadAudio(void* buffer, int64_t count, bool loop)
{
    if (!m_audioStream) {
        LogTrace("Warning: Reading audio when no audio stream initialized");
        return 0;
    }
    if (count <= 0 || !buffer)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t frameBytes = m_bytesPerFrameDelivered;
    int64_t placed = 0;
    const int64_t held = m_samplesFifo->Count();
    if (held > 0) {
        if (held >= count) {
            const int64_t read = m_samplesFifo->Read(out, count);
            LogTrace("%I64d Samples read from fifo. To read %I64d", read, count);
            return read;
        }
        placed = m_samplesFifo->Read(out, held);
    }

    // The FIFO, if it held anything, was emptied above, so placed counts what came from it.
    while (placed < count) {
        const Next next = DecodeNext(m_audioDecoder.get(), m_audioStream, loop, m_audioPassHadOutput, m_audioDraining,
                                     true, count);
        int64_t got = 0;
        if (next == Next::Frame) {
            got = ConvertAudioFrame(false);
            // The frame is released at once, because its samples now live in m_converted.
            av_frame_unref(m_frame.get());
        } else if (!IsAborted() && !m_audioResamplerFlushed) {
            // The end: what the filter still holds is the end of the sound.
            got = ConvertAudioFrame(true);
            m_audioResamplerFlushed = true;
        }
        if (got > 0) {
            // Only what is still missing is copied, and the rest goes to the FIFO. For example,
            // with count 1000, placed 700 and got 1152, 300 are copied and 852 are kept.
            const int64_t take = std::min(got, count - placed);
            std::memcpy(out + placed * frameBytes, m_converted.data(), static_cast<size_t>(take * frameBytes));
            placed += take;
            if (got > take)
                m_samplesFifo->WriteSamples(m_converted.data() + take * frameBytes, got - take);
        }
        // After a frame the loop goes on; any other result ends the read, after the flush above.
        if (next != Next::Frame)
            break;
    }
    if (placed == 0)
        LogTrace("Read 0 in fifo %I64d", m_samplesFifo->Count());
    return placed;
}

// Returns the same shared picture each time, overwritten by the next call, so a caller that keeps
// a picture must copy it. Null means no video or the end of the stream.
CFFImagePtr CFFReader::ReadVideoFrame(bool loop)
{
    if (!m_videoStream)
        return nullptr;
    // Once the end is reached, only a looping read decodes again.
    if (m_endReached && !loop)
        return nullptr;

    // When the wanted rate differs, lag is the delivered time minus the decoded time in seconds. A
    // negative lag repeats the last picture; a positive lag skips decoded pictures. The first
    // picture is always decoded.
    int64_t skip = 0;
    const double fileRate = m_description.frameRate;
    if (m_wanted && fileRate > 0 && m_wanted->frameRate > 0 && m_wanted->frameRate != fileRate &&
        m_picturesDecoded > 0) {
        const double lag = static_cast<double>(m_picturesDelivered) / m_wanted->frameRate -
                           static_cast<double>(m_picturesDecoded) / fileRate;
        if (lag < -0.0001) {
            // The file runs ahead of the wanted rate: the same picture again.
            ++m_picturesDelivered;
            return m_currentPicture;
        }
        if (lag > 0.0001)
            skip = static_cast<int64_t>(lag / (1.0 / fileRate) + 0.5 * (1.0 / fileRate));
    }

    for (;;) {
        // With a file at 25 fps and 50 wanted, one decoded and one delivered gives lag = 1/50 −
        // 1/25 = −0.02, so the picture repeats. Then 2/50 − 1/25 = 0 and decoding resumes here.
        const Next next = DecodeNext(m_videoDecoder.get(), m_videoStream, loop, m_videoPassHadOutput, m_videoDraining,
                                     false, 0);
        if (next != Next::Frame) {
            m_endReached = true;
            return nullptr;
        }
        ++m_picturesDecoded;
        // Skipped pictures still count as decoded, so the lag shrinks as they pass.
        if (skip > 0) {
            --skip;
            av_frame_unref(m_frame.get());
            continue;
        }
        const int32_t format = FromAVPixelFormat(static_cast<AVPixelFormat>(m_frame->format));
        // A stream whose format or size changes midway gets new planes of the new size.
        if (m_decodedPicture->IsEmpty() || m_decodedPicture->GetPixelFormat() != format ||
            m_decodedPicture->GetWidth() != m_frame->width || m_decodedPicture->GetHeight() != m_frame->height) {
            if (!m_decodedPicture->Allocate(format, m_frame->width, m_frame->height)) {
                av_frame_unref(m_frame.get());
                m_endReached = true;
                return nullptr;
            }
        }
        m_decodedPicture->CopyPlanesFrom(*m_frame);
        av_frame_unref(m_frame.get());
        // The converted picture keeps the size and pixel format set at open.
        if (m_transformer && !m_transformer->TransformInto(*m_decodedPicture, *m_convertedPicture)) {
            m_endReached = true;
            return nullptr;
        }
        ++m_picturesDelivered;
        return m_currentPicture;
    }
}

namespace {

// Tries the stream's start time at the nearest earlier keyframe, then at any frame, and finally
// byte 0 of the container.
bool SeekStreamToStart(AVFormatContext* container, AVStream* stream)
{
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (av_seek_frame(container, stream->index, start, AVSEEK_FLAG_BACKWARD) >= 0)
        return true;
    if (av_seek_frame(container, stream->index, start, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0)
        return true;
    // Containers without an index (raw streams): back to the first byte.
    return avformat_seek_file(container, -1, 0, 0, 0, AVSEEK_FLAG_BYTE) >= 0;
}

} // namespace

// Rewinds every open stream and resets its decoder, draining and pass flags, so looping either
// stream rewinds the other too. It returns false at the first seek that fails.
bool CFFReader::SeekToStart()
{
    if (!m_container)
        return false;
    m_endReached = false;
    if (m_audioStream) {
        if (!SeekStreamToStart(m_container.get(), m_audioStream)) {
            LogTrace("Could not seek audio stream to %d ms", 0);
            return false;
        }
        // Samples left over from before the rewind are dropped.
        m_samplesFifo->Clear();
        avcodec_flush_buffers(m_audioDecoder.get());
        m_audioDraining = false;
        m_audioPassHadOutput = false;
        m_audioResamplerFlushed = false;
    }
    if (m_videoStream) {
        if (!SeekStreamToStart(m_container.get(), m_videoStream)) {
            LogTrace("Could not seek video stream to %d ms", 0);
            return false;
        }
        avcodec_flush_buffers(m_videoDecoder.get());
        m_videoDraining = false;
        m_videoPassHadOutput = false;
    }
    return true;
}

// Video duration in milliseconds, rounded down: for example a duration of 900 at time base 1/30
// gives 900 × 1000 / 30 = 30000. It falls back to the container's duration, converted from
// microseconds, and returns 0 when neither is known.
int64_t CFFReader::GetDuration()
{
    if (!m_videoStream)
        return 0;
    if (m_videoStream->duration != AV_NOPTS_VALUE && m_videoStream->duration > 0)
        return av_rescale_rnd(m_videoStream->duration, static_cast<int64_t>(m_videoStream->time_base.num) * 1000,
                              m_videoStream->time_base.den, AV_ROUND_DOWN);
    if (m_container->duration == AV_NOPTS_VALUE || m_container->duration < 0)
        return 0;
    return m_container->duration / 1000;
}

// For example 441000 at time base 1/44100 gives 10000 ms; an unknown duration gives 0.
int64_t CFFReader::GetAudioDuration() const
{
    if (!m_audioStream || m_audioStream->duration == AV_NOPTS_VALUE || m_audioStream->duration < 0)
        return 0;
    return av_rescale_rnd(m_audioStream->duration, static_cast<int64_t>(m_audioStream->time_base.num) * 1000,
                          m_audioStream->time_base.den, AV_ROUND_DOWN);
}
