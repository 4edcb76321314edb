#include "media/EmbedMultimedia.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include "diagnostics/Log.h"
#include "media/CodecIdMap.h"
#include "media/FFReader.h"
#include "media/FFHandles.h"
#include "media/FFWriter.h"
#include "media/ImageTransformer.h"
#include "media/MediaInfo.h"
#include "media/MediaUtils.h"
#include "platform/Ticks.h"

namespace {

// A movie is restarted only when more than this is left of its slot.
constexpr int64_t kNoLoopTailMs = 200;

// Renames without ever replacing an existing file.
bool RenameNoReplace(const std::string& from, const std::string& to)
{
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// Gives the finished video its own name back. Replacing the new (partial) file
// is one atomic step, so a complete picture exists at every moment.
void Restore(const std::string& temporary, const std::string& path)
{
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        LogTrace("\tError renaming '%s'", temporary);
}

int64_t CountVideoFrames(const std::string& path)
{
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) != 0)
        return 0;
    const ff::InputPtr context(opened);
    int64_t frames = 0;
    if (avformat_find_stream_info(context.get(), nullptr) >= 0) {
        int index = av_find_best_stream(context.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index >= 0)
            frames = context->streams[index]->nb_frames;
    }
    return frames;
}

struct Movie {
    const CFFMediaInfo* item;
    std::unique_ptr<CFFReader> reader;
    CFFImagePtr last;  // the picture shown last, kept once a movie played once has ended
};

HRESULT EmbeddingLoop(CProgressImpl& progress, const std::string& temporary, const CFFMediaInfoArray& media,
                      const AVFileParams& params, CFFWriter& writer)
{
    progress.SetText("Embedding multimedia video...");

    std::vector<Movie> movies;
    for (size_t i = 0; i < media.GetSize(); ++i)
        if (media[i]->mediaType == kMediaTypeMovie)
            movies.push_back(Movie {media[i], nullptr});
    if (movies.empty())
        return S_FALSE;

    for (auto& movie : movies) {
        // A movie without an area shows nothing; it needs no reader.
        if (movie.item->width <= 0 || movie.item->height <= 0)
            continue;
        AVFileParams wanted = params;
        wanted.width = movie.item->width;
        wanted.height = movie.item->height;
        movie.reader = std::make_unique<CFFReader>(progress.GetProgressHandler());
        if (movie.reader->Open(movie.item->path, &wanted) < 0 || !movie.reader->HasVideo()) {
            LogTrace("Failed to open '%s' for embed", movie.item->path);
            return E_FAIL;
        }
    }

    CFFReader video(progress.GetProgressHandler());
    if (video.Open(temporary, &params) < 0 || !video.HasVideo()) {
        LogTrace("Failed to reopen '%s'", temporary);
        return E_FAIL;
    }

    const double rate = params.frameRate > 0 ? params.frameRate : 25.0;
    int64_t total = CountVideoFrames(temporary);
    if (total <= 0)
        total = static_cast<int64_t>(static_cast<double>(video.GetDuration()) * rate / 1000.0);
    progress.SetSteps(100);

    // The encoder may want another layout than the planar 4:2:0 pictures pasted
    // here; they are then converted once per frame.
    const int32_t encoderFormat = writer.GetPixelFormat();
    std::unique_ptr<ImageTransformer> toEncoder;
    CFFImage converted;

    int64_t written = 0;
    while (true) {
        CFFImagePtr frame = video.ReadVideoFrame(false);
        if (!frame || frame->IsEmpty() || progress.IsAborted())
            break;
        if (total > 0)
            progress.SetStep(static_cast<uint32_t>(std::min<int64_t>(written * 100 / total, 100)));
        const int64_t t = static_cast<int64_t>(static_cast<double>(written) * 1000.0 / rate);

        for (auto& movie : movies) {
            if (progress.IsAborted())
                break;
            const CFFMediaInfo& item = *movie.item;
            if (!movie.reader || t < item.start || t > item.end)
                continue;
            const int64_t left = item.end - t;
            const bool loop = item.loop && !(left > 0 && left < kNoLoopTailMs);
            CFFImagePtr picture = movie.reader->ReadVideoFrame(loop);
            if (picture && !picture->IsEmpty())
                movie.last = picture;
            else if (!item.loop)
                picture = movie.last;
            if (!picture || picture->IsEmpty() || picture->GetPixelFormat() != frame->GetPixelFormat())
                continue;
            PastePicture(frame->GetPixelFormat(), *picture->GetPicture(), picture->GetWidth(), picture->GetHeight(),
                         *frame->GetPicture(), frame->GetWidth(), frame->GetHeight(), item.width, item.height,
                         item.left, item.top);
        }

        const CFFImage* out = frame.get();
        if (frame->GetPixelFormat() != encoderFormat || frame->GetWidth() != writer.GetWidth() ||
            frame->GetHeight() != writer.GetHeight()) {
            if (!toEncoder)
                toEncoder = std::make_unique<ImageTransformer>(writer.GetWidth(), writer.GetHeight(), encoderFormat);
            if (!toEncoder->TransformInto(*frame, converted))
                return E_FAIL;
            out = &converted;
        }
        if (!writer.WriteImage(*out, 1)) {
            if (progress.IsAborted())
                break;
            // The new file is incomplete: the finished video must stay.
            return E_FAIL;
        }
        ++written;
    }
    return S_OK;
}

} // namespace

void PastePicture(int32_t pixelFormat, const AVFrame& source, int32_t sourceWidth, int32_t sourceHeight,
                  AVFrame& target, int32_t targetWidth, int32_t targetHeight, int32_t width, int32_t height,
                  int32_t x, int32_t y)
{
    if (x < 0 || y < 0)
        return;
    width = std::min({width, sourceWidth, targetWidth - x});
    height = std::min({height, sourceHeight, targetHeight - y});
    if (width <= 0 || height <= 0)
        return;
    if (pixelFormat == kPixelFormatYUV420P) {
        for (int32_t i = 0; i < height; ++i)
            std::memcpy(target.data[0] + static_cast<ptrdiff_t>(y + i) * target.linesize[0] + x,
                        source.data[0] + static_cast<ptrdiff_t>(i) * source.linesize[0], static_cast<size_t>(width));
        const int32_t chromaRows = std::min(height / 2, (targetHeight + 1) / 2 - y / 2);
        const int32_t chromaBytes = std::min(width / 2, (targetWidth + 1) / 2 - x / 2);
        if (chromaBytes <= 0)
            return;
        for (int plane = 1; plane <= 2; ++plane)
            for (int32_t i = 0; i < chromaRows; ++i)
                std::memcpy(target.data[plane] + static_cast<ptrdiff_t>(y / 2 + i) * target.linesize[plane] + x / 2,
                            source.data[plane] + static_cast<ptrdiff_t>(i) * source.linesize[plane],
                            static_cast<size_t>(chromaBytes));
    } else if (pixelFormat == kPixelFormatBGR24) {
        for (int32_t i = 0; i < height; ++i)
            std::memcpy(target.data[0] + static_cast<ptrdiff_t>(y + i) * target.linesize[0] + 3 * x,
                        source.data[0] + static_cast<ptrdiff_t>(i) * source.linesize[0],
                        static_cast<size_t>(3 * width));
    }
}

HRESULT EmbedMultimedia(const std::string& videoPath, CProgressHandler* progress, const CFFMediaInfoArray& media,
                        const AVFileParams* outputParams)
{
    if (media.IsEmpty())
        return S_FALSE;

    // The finished video moves aside under a name with the tick count before its
    // extension; an existing file of that name is never replaced.
    std::string base;
    std::string extension;
    SplitExtension(videoPath, base, extension);
    if (extension.empty()) {
        LogTrace("\tError renaming '%s'", videoPath);
        return E_INVALIDARG;
    }
    std::string temporary;
    bool renamed = false;
    for (uint32_t tick = platform::GetTickCount(), attempt = 0; attempt < 100 && !renamed; ++attempt, ++tick) {
        temporary = StrFormat("%s%u.%s", base, tick, extension);
        renamed = RenameNoReplace(videoPath, temporary);
        if (!renamed && errno != EEXIST)
            break;
    }
    if (!renamed) {
        LogTrace("\tError renaming '%s'", videoPath);
        return E_FAIL;
    }

    AVFileParams params;
    {
        CFFReader probe(progress);
        if (probe.Open(temporary) < 0) {
            Restore(temporary, videoPath);
            return S_OK;
        }
        params = probe.GetDescription();
        if (params.videoCodec == 0 || !probe.HasVideo()) {
            LogTrace("No video stream present in '%s'", temporary);
            probe.Close();
            Restore(temporary, videoPath);
            return E_FAIL;
        }
    }
    params.sourcePixelFormat = kPixelFormatYUV420P;
    params.audioCodec = 0;
    if (outputParams)
        params.videoBitRate = outputParams->videoBitRate;

    CFFWriter writer(progress);
    if (!writer.Create(params, params.width, params.height, videoPath, true, true) || !writer.HasVideo()) {
        writer.Close();
        // The writer may have made a file under the video's name; the finished
        // video replaces it.
        Restore(temporary, videoPath);
        return E_FAIL;
    }

    CProgressImpl reporter(progress, true);
    HRESULT result = EmbeddingLoop(reporter, temporary, media, params, writer);
    writer.Close();
    if (result < 0 || result == S_FALSE) {
        Restore(temporary, videoPath);
        return result;
    }
    std::remove(temporary.c_str());
    return result;
}
