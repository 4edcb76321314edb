// Writes one media file through the FFmpeg libraries (see FFWriter.h).
#include "media/FFWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "diagnostics/Log.h"
#include "media/CodecIdMap.h"
#include "media/CodecIds.h"
#include "media/CodecNames.h"
#include "media/FFImage.h"
#include "media/FrameRate.h"
#include "media/MediaUtils.h"
#include "media/StreamSetup.h"
#include "platform/Bitmap.h"

namespace {

// Pictures written before the sound encoded alongside them joins the file.
constexpr int kPicturesBeforeSound = 12;
} // namespace

// True only for H.264 pictures in a container other than mp4; for example H.264 into the "h264"
// format gives true, H.264 into "mp4" gives false.
bool IsRawPictureStream(const AVFileParams& params)
{
    return params.videoCodec == codec_id::H264 && !media::FormatIs(params, "mp4");
}

// The sound track is built with a reference to this writer.
CFFWriter::CFFWriter(CProgressHandler* progress) : CProgressImpl(progress), m_sound(*this) {}

// Close drains the encoders and writes the trailer when a header was written, so destroying an
// open writer still finishes its file.
CFFWriter::~CFFWriter()
{
    Close();
}

bool CFFWriter::IsSwf() const
{
    return media::FormatIs(m_params, "swf");
}

// Only SWF output has a frame ceiling; for any other format this is always false.
bool CFFWriter::IsAtFrameLimit() const
{
    return IsSwf() && m_framesWritten.load() >= kSwfFrameLimit;
}

// The same test as IsAtFrameLimit, plus a log line; EncodePicture and WriteImage stop and return
// false as soon as this fails, before encoding anything.
bool CFFWriter::CheckSwfLimit()
{
    if (IsSwf() && m_framesWritten.load() >= kSwfFrameLimit) {
        LogTrace("Swf file limitation of 16000 frames reached");
        return false;
    }
    return true;
}

bool CFFWriter::Create(const AVFileParams& params, int32_t sourceWidth, int32_t sourceHeight,
                       const std::string& path, bool overwrite, bool clampAudioToVideo)
{
    // The earlier file is finished before the counters are reset, because Close reads
    // m_framesWritten to pad that file's sound to its pictures' length.
    Close();
    m_encodeTiming.Reset();
    m_framesWritten = 0;
    m_sound.ResetCount();
    m_failed = false;
    m_fileName.clear();
    LogTrace("Creating AV file '%s'", path);

    m_clampAudioToVideo = clampAudioToVideo;
    m_sourceWidth = sourceWidth;
    m_sourceHeight = sourceHeight;
    m_params = params;
    RegisterMediaLibraries();

    // Without pictures the file is an MP3 file.
    if (m_params.videoCodec == codec_id::NONE) {
        // Whatever format and sound codec the caller asked for are replaced here, so a request
        // without pictures always gives MP3 sound in an mp3 container.
        m_params.format = "mp3";
        m_params.audioCodec = codec_id::MP3;
    }
    // The codec ids are taken after the MP3 override so that they follow it.
    m_videoCodecId = ToAVCodecID(m_params.videoCodec);
    m_audioCodecId = ToAVCodecID(m_params.audioCodec);

    const AVOutputFormat* outputFormat = media::ChooseOutputFormat(m_params, m_videoCodecId, m_audioCodecId, path);

    LogAVFileParams(m_params);

    if (!outputFormat) {
        LogTrace("\tCould not deduce output format from file extension '%s'", m_params.format);
        return false;
    }
    AVFormatContext* container = nullptr;
    // On failure m_container is still empty, so there is nothing to release.
    if (avformat_alloc_output_context2(&container, outputFormat, nullptr, nullptr) < 0 || !container) {
        LogTrace("\tCould not allocate format context");
        return false;
    }
    // From here on the container is owned by m_container, and every failure path calls Release,
    // which frees it together with any streams and encoders made so far.
    m_container.reset(container);
    m_outputFormat = outputFormat;
    // The program stream muxers need room to interleave; 0.7 s is what the
    // ffmpeg program gives them.
    m_container->max_delay = 700000;

    // Pictures are set up before sound because the decision below about leaving the sound out
    // depends on whether a video stream exists.
    if (m_params.videoCodec != codec_id::NONE && !SetupVideo()) {
        LogTrace("\tError initializing video");
        Release();
        return false;
    }
    if (m_params.audioCodec != codec_id::NONE) {
        // A raw picture stream (H.264 elementary stream) has no room for sound;
        // the sound of such a file is joined to it later by the muxer.
        if (m_videoStream && outputFormat->audio_codec == AV_CODEC_ID_NONE) {
            // The file is then made with pictures only, and Create still succeeds.
            LogTrace("\tContainer '%s' takes no audio; audio stream left out", outputFormat->name);
        } else if (!SetupAudio()) {
            LogTrace("\tError initializing audio");
            Release();
            return false;
        }
    }
    if (!m_videoStream && !m_audioStream) {
        LogTrace("\tNor audio or video codecs selected");
        Release();
        return false;
    }

    // Metadata must be set before OpenOutput, which writes the header that carries it.
    media::SetFileMetadata(m_container.get(), m_params);

    // OpenOutput opens the file and writes the header; only after it succeeds does Create return
    // true.
    if (!OpenOutput(path, overwrite)) {
        Release();
        return false;
    }
    return true;
}

// The sound alone goes to an MP3 file next to the given path: "clip.avi" becomes "clip.mp3", any
// existing file of that name is overwritten, and the video codec of 0 makes Create switch to mp3.
bool CFFWriter::CreateAudioFile(const std::string& path, const AVFileParams& params)
{
    LogTrace("Creating audio file '%s'", path);
    AVFileParams audio = params;
    audio.videoCodec = 0;
    std::string base, extension;
    SplitExtension(path, base, extension);
    return Create(audio, 0, 0, base + ".mp3", true, false);
}

// Makes up to three tries at opening a file; a header that cannot be written ends the tries at
// once, and false after three failed opens means no file was created.
bool CFFWriter::OpenOutput(const std::string& path, bool overwrite)
{
    std::string base, extension;
    SplitExtension(path, base, extension);
    // A numbered name keeps the extension the caller asked for; the container
    // name is the extension only when the path has none.
    if (extension.empty())
        extension = m_params.format;

    // n is kept across tries, so each retry looks for a free name from where the last one stopped:
    // with out.mp4 and out_1.mp4 present, the next name is out_2.mp4.
    int n = 1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string name = path;
        // With overwrite the first try takes the path as given; every later try, and every try
        // without overwrite, looks for a free numbered name.
        if (!(overwrite && attempt == 0)) {
            std::error_code ec;
            // symlink_status checks the name itself, so a link whose target is missing still
            // counts as taken.
            while (std::filesystem::exists(std::filesystem::symlink_status(name, ec))) {
                name = StrFormat("%s_%d.%s", base, n, extension);
                ++n;
            }
        }
        m_fileName = name;
        // The container's url is replaced so that it names the file actually opened, not the one
        // asked for.
        av_freep(&m_container->url);
        m_container->url = av_strdup(name.c_str());

        // Formats flagged AVFMT_NOFILE do their own output; no file handle is opened for them and
        // pb stays null.
        if (!(m_outputFormat->flags & AVFMT_NOFILE) &&
            avio_open(&m_container->pb, name.c_str(), AVIO_FLAG_WRITE) < 0) {
            LogTrace("Could not open '%s'", name);
            continue;
        }
        // An MP4 to be watched while it downloads: the index goes in front.
        AVDictionary* options = nullptr;
        if (media::IsModernContainer(m_outputFormat) && std::strcmp(m_outputFormat->name, "mp4") == 0)
            av_dict_set(&options, "movflags", "+faststart", 0);
        // The options dictionary may be partly consumed by avformat_write_header; whatever remains
        // is freed next.
        const int written = avformat_write_header(m_container.get(), &options);
        av_dict_free(&options);
        if (written < 0) {
            LogTrace("\tCould not write the header of '%s'", name);
            // The partly written file is removed, so a failed Create leaves no file behind under
            // the chosen name.
            if (!(m_outputFormat->flags & AVFMT_NOFILE)) {
                avio_closep(&m_container->pb);
                std::error_code ec;
                std::filesystem::remove(name, ec);
            }
            return false;
        }
        // EncodePicture, WriteImage, EncodeSilenceAlongside and Close all do nothing with the file
        // until this is set.
        m_headerWritten = true;
        // Whenever the sound comes (alongside, or all of it when the file is
        // closed), its first packets wait for the first pictures. Not in FLV
        // and ASF: their packets go in time order, so the sound's packet
        // before zero is left out instead (see SoundTrack::Begin).
        m_timeOrdered = media::RefusesSoundBeforeZero(m_outputFormat);
        if (m_audioStream)
            m_sound.Begin(m_videoStream && !m_timeOrdered, m_timeOrdered && m_videoStream, m_clampAudioToVideo);
        // The time bases are listed in stream order, so a packet's stream_index picks its time
        // base when m_order compares packet times across streams.
        std::vector<AVRational> timeBases;
        for (unsigned i = 0; i < m_container->nb_streams; ++i)
            timeBases.push_back(m_container->streams[i]->time_base);
        m_order.Reset(timeBases);
        return true;
    }
    return false;
}

// The encoder is kept even when no stream was made, so Release frees it on the failure path.
bool CFFWriter::SetupVideo()
{
    const AVCodecID id = m_videoCodecId;
    media::OpenedStream opened = media::AddVideoStream(m_container.get(), m_outputFormat, m_params, id);
    m_videoEncoder = std::move(opened.encoder);
    if (!opened.stream)
        return false;
    m_videoStream = opened.stream;
    AVCodecContext* enc = m_videoEncoder.get();

    m_videoPacket.reset(av_packet_alloc());
    // If either the packet or the still repeater's start fails, no picture is allocated and the
    // failure is reported as a picture allocation error.
    const bool started = m_still.Start(enc, media::IsModernContainer(m_outputFormat));
    ff::FramePtr picture =
        m_videoPacket && started ? media::AllocPicture(enc->pix_fmt, enc->width, enc->height) : nullptr;
    if (!picture) {
        LogTrace("\tCould not allocate picture");
        return false;
    }
    // m_pictures owns every picture; m_currentPicture only points at one of them.
    m_currentPicture = picture.get();
    m_pictures.push_back(std::move(picture));

    // Bitmaps arrive in the source format and size; they are converted when
    // either differs from the encoder's.
    const AVPixelFormat sourceFormat = ToAVPixelFormat(m_params.sourcePixelFormat);
    // For example, a 640x480 BGR24 source going to a 320x240 YUV420P encoder gets a source picture
    // and a scaler; when format and size match, there is no scaler and PutPixels copies rows
    // straight into the encoder's picture.
    if (sourceFormat != enc->pix_fmt || m_sourceWidth != enc->width || m_sourceHeight != enc->height) {
        m_sourcePicture = sourceFormat != AV_PIX_FMT_NONE && m_sourceWidth > 0 && m_sourceHeight > 0
                              ? media::AllocPicture(sourceFormat, m_sourceWidth, m_sourceHeight)
                              : nullptr;
        if (!m_sourcePicture) {
            LogTrace("\tCould not allocate temporary picture");
            return false;
        }
        m_scaler = media::MakeScaler(sourceFormat, m_sourceWidth, m_sourceHeight, enc->pix_fmt, enc->width, enc->height);
        if (!m_scaler) {
            LogTrace("\tCannot initialize the scale context");
            return false;
        }
    }
    return true;
}

// The encoder moves into the sound track only when a stream was made; otherwise it is freed with
// opened.
bool CFFWriter::SetupAudio()
{
    media::OpenedStream opened = media::AddAudioStream(m_container.get(), m_outputFormat, m_params, m_audioCodecId);
    if (!opened.stream)
        return false;
    m_audioStream = opened.stream;
    return m_sound.Open(std::move(opened.encoder), opened.stream);
}

// Caller holds m_lock. A picture is writable while no one else holds a reference to it; the
// current picture is preferred, then any other writable one in the pool, and only when none is
// free is a new picture added. Returns null when that allocation fails.
AVFrame* CFFWriter::WritablePictureLocked()
{
    if (m_currentPicture && av_frame_is_writable(m_currentPicture))
        return m_currentPicture;
    for (const ff::FramePtr& picture : m_pictures)
        if (picture.get() != m_currentPicture && av_frame_is_writable(picture.get()))
            return picture.get();
    // Every picture is still held by the encoder: the pool grows once to the
    // encoder's depth and stays there.
    ff::FramePtr picture = media::AllocPicture(m_videoEncoder->pix_fmt, m_videoEncoder->width, m_videoEncoder->height);
    if (!picture)
        return nullptr;
    m_pictures.push_back(std::move(picture));
    return m_pictures.back().get();
}

void CFFWriter::PutBitmap(const platform::Bitmap& bitmap)
{
    // An empty bitmap changes nothing: the previous picture stays current.
    if (bitmap.IsEmpty())
        return;
    PutPixels(bitmap.pixels.data(), bitmap.stride, bitmap.width, bitmap.height);
}

// The stride test makes sure each row holds at least width pixels of 3 bytes. For example, an
// 800x600 bitmap with a 640x480 source copies 480 rows of 1920 bytes into the source picture,
// which is then scaled.
void CFFWriter::PutPixels(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height)
{
    if (!m_videoEncoder || !pixels || width <= 0 || height <= 0 || stride < 3 * width)
        return;
    // Bitmaps are always 24-bit B,G,R; a larger one is cut, a smaller one leaves
    // the rest of the picture as it was.
    const int32_t rows = std::min(height, m_sourceHeight);
    const size_t rowBytes = static_cast<size_t>(std::min(width, m_sourceWidth)) * 3;
    if (m_scaler) {
        // The scaler path only reads 24-bit B,G,R sources; any other source format drops the
        // bitmap.
        if (m_sourcePicture->format != AV_PIX_FMT_BGR24)
            return;
        // A bitmap of the source size is converted straight from its own rows;
        // one of another size is first copied into the source picture.
        const uint8_t* sourceRows[4] = {pixels, nullptr, nullptr, nullptr};
        int sourceStrides[4] = {stride, 0, 0, 0};
        if (width != m_sourceWidth || height != m_sourceHeight) {
            for (int32_t y = 0; y < rows; ++y)
                std::memcpy(m_sourcePicture->data[0] + static_cast<ptrdiff_t>(y) * m_sourcePicture->linesize[0],
                            pixels + static_cast<ptrdiff_t>(y) * stride, rowBytes);
            sourceRows[0] = m_sourcePicture->data[0];
            sourceStrides[0] = m_sourcePicture->linesize[0];
        }
        // The lock covers only choosing and filling the target picture; the copy into
        // m_sourcePicture is done before it is taken.
        std::lock_guard lock(m_lock);
        AVFrame* target = WritablePictureLocked();
        if (!target)
            return;
        sws_scale(m_scaler.get(), sourceRows, sourceStrides, 0, m_sourceHeight, target->data, target->linesize);
        m_currentPicture = target;
        // The still repeater is told of the new picture, which its next Plan takes into account.
        m_still.NewPicture();
        return;
    }
    // Without a scaler there is no conversion, so the rows are only copied when the encoder itself
    // takes 24-bit B,G,R.
    if (m_videoEncoder->pix_fmt != AV_PIX_FMT_BGR24)
        return;
    std::lock_guard lock(m_lock);
    AVFrame* target = WritablePictureLocked();
    if (!target)
        return;
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(target->data[0] + static_cast<ptrdiff_t>(y) * target->linesize[0],
                    pixels + static_cast<ptrdiff_t>(y) * stride, rowBytes);
    m_currentPicture = target;
    m_still.NewPicture();
}

// Pulls every packet the encoder has ready; EAGAIN and EOF both mean none is left and count as
// success. Times are moved from the encoder's time base to the stream's: with 1/25 and 1/12800,
// pts 3 becomes 1536.
bool CFFWriter::WritePacketsLocked(AVCodecContext* encoder, AVStream* stream, AVPacket* packet)
{
    for (;;) {
        const int ret = avcodec_receive_packet(encoder, packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return false;
        packet->stream_index = stream->index;
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        if (!WriteToContainerLocked(packet))
            return false;
    }
}

// The picture's pts is the number of frames written so far, so the third frame has pts 2. Packets
// are counted, and each is checked by the still repeater, which is told whether it belongs to this
// frame; EndEncoding gets the final count.
bool CFFWriter::EncodeVideoFrameLocked(AVFrame* frame, bool asKey)
{
    frame->pts = m_framesWritten.load();
    frame->pict_type = m_still.BeginEncoding(m_videoEncoder->gop_size, asKey);
    AVPacket* packet = m_videoPacket.get();
    if (avcodec_send_frame(m_videoEncoder.get(), frame) < 0)
        return false;
    int packets = 0;
    for (;;) {
        const int ret = avcodec_receive_packet(m_videoEncoder.get(), packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        if (ret < 0)
            return false;
        ++packets;
        // A refused packet is unreferenced here, since it never reaches the container.
        if (!m_still.TakeEncoded(packet, packets, packet->pts == frame->pts)) {
            av_packet_unref(packet);
            return false;
        }
        packet->stream_index = m_videoStream->index;
        av_packet_rescale_ts(packet, m_videoEncoder->time_base, m_videoStream->time_base);
        if (!WriteToContainerLocked(packet))
            return false;
    }
    return m_still.EndEncoding(packets);
}

// For each frame position the still repeater decides whether to encode the current picture (maybe
// as a key frame) or write a repeat packet of its own; a repeat packet is rescaled and written
// like an encoded one.
bool CFFWriter::EncodeRepeatLocked()
{
    using Repeat = media::StillRepeater::Repeat;
    const int64_t frame = m_framesWritten.load();
    const Repeat how = m_still.Plan(frame, m_videoEncoder->gop_size);
    if (how == Repeat::Encode || how == Repeat::EncodeAsKey)
        return EncodeVideoFrameLocked(m_currentPicture, how == Repeat::EncodeAsKey);
    AVPacket* packet = m_videoPacket.get();
    if (!m_still.WriteRepeat(how, packet, frame))
        return false;
    packet->stream_index = m_videoStream->index;
    av_packet_rescale_ts(packet, m_videoEncoder->time_base, m_videoStream->time_base);
    return WriteToContainerLocked(packet);
}

// A null frame puts the encoder into draining; EOF means it is already draining, so the remaining
// packets are still collected.
bool CFFWriter::DrainEncoderLocked(AVCodecContext* encoder, AVStream* stream, AVPacket* packet)
{
    const int ret = avcodec_send_frame(encoder, nullptr);
    if (ret < 0 && ret != AVERROR_EOF)
        return false;
    return WritePacketsLocked(encoder, stream, packet);
}

// Writes the current picture at the next frame position. Having no picture, stream or header is
// not an error and returns true without writing. Queued sound is written under the same lock right
// after the picture.
bool CFFWriter::EncodePicture()
{
    TimingStat::Scope timing(m_encodeTiming);
    if (!m_currentPicture || !m_videoStream || !m_headerWritten)
        return true;
    if (IsAborted())
        return false;
    if (!CheckSwfLimit())
        return false;
    bool written;
    {
        std::lock_guard lock(m_lock);
        written = EncodeRepeatLocked();
        m_sound.WriteQueuedLocked();
    }
    if (!written) {
        LogTrace("Error while writing video frame");
        return false;
    }
    // The count rises only after a successful write, so a failed frame does not move the next
    // frame's pts.
    ++m_framesWritten;
    m_sound.PictureWritten();
    return true;
}

// The image must match the encoder's pixel format and size exactly, because no conversion happens
// here. It becomes repeat frames in a row: with 10 frames written and repeat 3, their pts are 10,
// 11 and 12.
bool CFFWriter::WriteImage(const CFFImage& image, int32_t repeat)
{
    if (image.IsEmpty()) {
        LogTrace("Failed to write current image");
        return false;
    }
    if (!m_videoStream || !m_headerWritten || repeat <= 0)
        return true;
    const AVFrame* source = image.GetPicture();
    if (ToAVPixelFormat(image.GetPixelFormat()) != m_videoEncoder->pix_fmt ||
        image.GetWidth() != m_videoEncoder->width || image.GetHeight() != m_videoEncoder->height) {
        LogTrace("Failed to write current image");
        return false;
    }
    AVFrame* picture = nullptr;
    for (int32_t i = 0; i < repeat; ++i) {
        TimingStat::Scope timing(m_encodeTiming);
        if (IsAborted())
            return false;
        if (!CheckSwfLimit())
            return false;
        bool written;
        {
            std::lock_guard lock(m_lock);
            if (!picture) {
                // The image is copied once into a picture of the writer's own, so
                // that the caller may reuse its image while the encoder still
                // holds this one.
                picture = WritablePictureLocked();
                if (!picture) {
                    LogTrace("Failed to write video frame");
                    return false;
                }
                av_image_copy(picture->data, picture->linesize, const_cast<const uint8_t**>(source->data),
                              source->linesize, m_videoEncoder->pix_fmt, m_videoEncoder->width,
                              m_videoEncoder->height);
                m_still.NewPicture();
            }
            // The same copied picture is sent for every repeat; the pool is asked only on the
            // first pass.
            written = EncodeVideoFrameLocked(picture);
            m_sound.WriteQueuedLocked();
        }
        if (!written) {
            LogTrace("Failed to write video frame");
            return false;
        }
        ++m_framesWritten;
        m_sound.PictureWritten();
    }
    return true;
}

bool CFFWriter::WritePacketLocked(AVPacket* packet)
{
    return WriteToContainerLocked(packet);
}

// A null packet makes the interleaving writer flush every packet it is holding.
void CFFWriter::FlushInterleavingLocked()
{
    av_interleaved_write_frame(m_container.get(), nullptr);
}

// True once the count passes the encoder's delay plus 12; with a delay of 2 that is from the 15th
// written frame on.
bool CFFWriter::FirstPicturesWritten() const
{
    return m_framesWritten.load() > m_videoEncoder->delay + kPicturesBeforeSound;
}

bool CFFWriter::SoundAborted() const
{
    return IsAborted();
}

// Formats that are not time ordered go through the interleaving writer. Time-ordered ones go
// through m_order, and after the first failure every later packet is dropped.
bool CFFWriter::WriteToContainerLocked(AVPacket* packet)
{
    if (!m_timeOrdered) {
        // The interleaving writer takes the packet's data and leaves it blank.
        if (av_interleaved_write_frame(m_container.get(), packet) < 0) {
            av_packet_unref(packet);
            return false;
        }
        return true;
    }
    if (m_failed.load()) {
        av_packet_unref(packet);
        return false;
    }
    std::string why;
    if (!m_order.Add(packet, why)) {
        Fail(StrFormat("The %s file cannot take %s: its packets must come in time order", m_outputFormat->name, why));
        return false;
    }
    return WriteOrderedLocked(false);
}

// m_order releases the packets whose turn has come; with flush it releases all it still holds.
// av_write_frame is used because m_order already puts them in order.
bool CFFWriter::WriteOrderedLocked(bool flush)
{
    while (ff::PacketPtr packet = m_order.Next(flush)) {
        const int written = av_write_frame(m_container.get(), packet.get());
        if (written < 0) {
            Fail(StrFormat("The %s file refused a packet of stream %d (error %d)", m_outputFormat->name,
                           packet->stream_index, written));
            return false;
        }
    }
    return true;
}

// Only the first failure is logged; the flag it sets makes WriteToContainerLocked drop every later
// packet.
void CFFWriter::Fail(const std::string& why)
{
    if (!m_failed.exchange(true))
        LogTrace("Error writing '%s': %s", m_fileName, why);
}

// The pictures' position in milliseconds turned into samples: 50 frames at 25 fps is 2000 ms,
// which at 44100 Hz is 88200 samples. With no video, or before the first frame, m_expectedDuration
// is used.
int64_t CFFWriter::SoundLimitSamples() const
{
    int64_t positionMs = 0;
    if (m_videoStream)
        positionMs = static_cast<int64_t>(static_cast<double>(m_framesWritten.load()) * 1000.0 / m_params.frameRate);
    if (positionMs == 0)
        positionMs = m_expectedDuration;
    return std::llround(static_cast<double>(positionMs) * m_params.sampleRate / 1000.0);
}

// Does nothing unless a header was written, both streams exist and the sound was asked to be
// clamped to the pictures.
void CFFWriter::EncodeSilenceAlongside()
{
    if (!m_headerWritten || !m_videoStream || !m_audioStream || !m_clampAudioToVideo)
        return;
    // The first pictures go out alone, except in the containers whose packets
    // go in time order: there the sound starts at zero.
    m_sound.EncodeSilenceAlongside(!m_timeOrdered);
}

int64_t CFFWriter::WriteSamples(const void* samples, int64_t count)
{
    return m_sound.WriteSamples(samples, count);
}

int64_t CFFWriter::WriteSilence(int64_t count)
{
    return m_sound.WriteSilence(count);
}

// The steps run in order: stop the silence, drain the video encoder, finish the sound padded to
// the pictures' length, release the time-ordered packets, write the trailer, free everything.
// Without any stream it only frees.
void CFFWriter::Close()
{
    m_sound.StopSilence();
    if (!m_videoStream && !m_audioStream) {
        Release();
        return;
    }
    if (m_headerWritten) {
        // Pictures the encoder still holds (B-frames, look-ahead) come out now.
        if (m_videoEncoder) {
            std::lock_guard lock(m_lock);
            DrainEncoderLocked(m_videoEncoder.get(), m_videoStream, m_videoPacket.get());
        }
        if (m_audioStream) {
            // The sound is padded with silence up to the pictures' length.
            const int64_t pictureMs =
                m_videoStream ? static_cast<int64_t>(static_cast<double>(m_framesWritten.load()) * 1000.0 / m_params.frameRate)
                              : m_expectedDuration;
            m_sound.Finish(pictureMs);
        }
        // Ordered packets are held back until every stream has finished, so the last sound packets
        // still find their place before the trailer.
        if (m_timeOrdered) {
            std::lock_guard lock(m_lock);
            WriteOrderedLocked(true);
        }
        av_write_trailer(m_container.get());
    }
    Release();
}

// Frees everything Create made and clears the flags so a new Create starts clean; m_framesWritten
// and m_fileName are not touched, so after Close they still describe the last file.
void CFFWriter::Release()
{
    m_sound.Release();
    m_timeOrdered = false;
    m_order.Reset({});

    m_videoEncoder.reset();
    m_currentPicture = nullptr;
    m_pictures.clear();
    m_sourcePicture.reset();
    m_scaler.reset();
    m_videoPacket.reset();
    m_still.Stop();

    m_videoStream = nullptr;
    m_audioStream = nullptr;
    m_container.reset();
    m_outputFormat = nullptr;
    m_videoCodecId = AV_CODEC_ID_NONE;
    m_audioCodecId = AV_CODEC_ID_NONE;
    m_headerWritten = false;
}

// 16-bit samples whenever a sound encoder exists; -1 without one.
int32_t CFFWriter::GetSampleFormat()
{
    return m_sound.Encoder() ? kSampleFormatS16 : -1;
}

int32_t CFFWriter::GetChannels()
{
    return m_sound.Encoder() ? m_sound.Encoder()->ch_layout.nb_channels : 0;
}

int32_t CFFWriter::GetSampleRate()
{
    return m_sound.Encoder() ? m_sound.Encoder()->sample_rate : 0;
}

int32_t CFFWriter::GetPixelFormat()
{
    return m_videoEncoder ? FromAVPixelFormat(m_videoEncoder->pix_fmt) : -1;
}

int32_t CFFWriter::GetWidth()
{
    return m_videoEncoder ? m_videoEncoder->width : 0;
}

int32_t CFFWriter::GetHeight()
{
    return m_videoEncoder ? m_videoEncoder->height : 0;
}

// The frame rate from the parameters, given even when no file is open.
double CFFWriter::GetFrameRate()
{
    return m_params.frameRate;
}
