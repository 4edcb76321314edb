// The conversion of one presentation of the list, on a thread of its own (see SingleConversion.h).
#include "engine/SingleConversion.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "engine/CaptureTicks.h"
#include "engine/HtmlSwfGenerator.h"
#include "engine/RunOutputs.h"
#include "formats/EncoderParams.h"
#include "formats/VideoFormat.h"
#include "media/CodecIds.h"
#include "media/MediaUtils.h"
#include "media/Mux.h"
#include "platform/MessagePump.h"
#include "platform/NoCase.h"
#include "platform/Process.h"
#include "platform/StrFormat.h"
#include "platform/Ticks.h"

namespace {

bool PathExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// Copies from to a new file to (which must not exist), flushed to the disk.
bool CopyFileFlushed(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        ssize_t done = 0;
        while (done < got) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok)
            break;
    }
    if (ok && ::fsync(out) != 0)
        ok = false;
    if (::close(out) != 0)
        ok = false;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

std::string FrameRateText(double frameRate)
{
    if (std::fabs(frameRate - 29.97) < 0.005)
        return "30000/1001";
    if (std::fabs(frameRate - 23.976) < 0.005)
        return "24000/1001";
    return StrFormat("%.3f", frameRate);
}

} // namespace

std::string GetOutputExtension(const AVFileParams& params)
{
    return platform::EqualsNoCase(params.format, "dvd") ? std::string("mpg") : params.format;
}

HRESULT MoveFileSafely(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return S_OK;
    const int err = errno;
    if (err != EXDEV) {
        LogTrace("\tCould not move '%s' to '%s': %s", from, to, std::strerror(err));
        return E_FAIL;
    }
    // Another file system: the source holds the only copy of the picture, so it
    // goes only once the copy is complete and on the disk.
    if (!CopyFileFlushed(from, to)) {
        LogTrace("\tCould not copy '%s' to '%s': %s", from, to, std::strerror(errno));
        return E_FAIL;
    }
    if (::unlink(from.c_str()) != 0)
        LogTrace("\tCould not delete '%s'", from);
    return S_OK;
}

HRESULT WrapRawVideoStream(const std::string& rawFile, const std::string& target, double frameRate,
                           CProgressHandler* progress)
{
    const std::string ffmpeg = platform::FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
        LogTrace("\tffmpeg not found");
        return E_FAIL;
    }
    const std::vector<std::string> args = {ffmpeg,      "-hide_banner", "-nostdin", "-loglevel", "error",
                                           "-fflags",   "+genpts",      "-f",       "h264",      "-framerate",
                                           FrameRateText(frameRate),    "-i",       rawFile,     "-c",
                                           "copy",      "-n",           target};
    LogTrace("\t%s", platform::JoinCommandLine(args));
    platform::CChildProcess child;
    if (const int err = child.Start(args); err != 0) {
        LogTrace("\tCould not start ffmpeg: %s", std::strerror(err));
        return E_FAIL;
    }
    std::string output;
    char buffer[4096];
    bool ended = false;
    while (!ended) {
        if (progress && progress->IsAborted()) {
            child.Close(0);
            ::unlink(target.c_str());
            return E_ABORT;
        }
        pollfd fd{child.OutputFd(), POLLIN, 0};
        ::poll(&fd, 1, 100);
        for (;;) {
            size_t got = 0;
            const auto status = child.ReadOutput(buffer, sizeof buffer, got);
            if (status == platform::CChildProcess::ReadStatus::Data) {
                if (output.size() < 16384)
                    output.append(buffer, got);
                continue;
            }
            if (status != platform::CChildProcess::ReadStatus::NoData)
                ended = true;
            break;
        }
    }
    const std::optional<int> status = child.Wait();
    if (!status || *status != 0) {
        LogTrace("\tffmpeg failed (%d): %s", status ? *status : -1, output);
        ::unlink(target.c_str());
        return E_FAIL;
    }
    return S_OK;
}

// --- CSingleConversion ------------------------------------------------------

AVFileParams CSingleConversion::GetWriterParams() const
{
    return m_params.pFormat ? GetEncoderParams(*m_params.pFormat) : AVFileParams{};
}

HRESULT CSingleConversion::PrepareConversion(CPPTInfo& presentation)
{
    const AVFileParams params = GetWriterParams();
    const std::string capturePath =
        StrFormat("%s%s_tmp.%s", m_params.WorkFolder, presentation.Name, GetOutputExtension(params));
    if (!m_captureWriter.Create(params, params.width, params.height, capturePath,
                                presentation.Settings.OverwriteOutputFile != 0, true)) {
        LogTrace("\tError creating file %s", capturePath);
        return E_FAIL;
    }
    m_captureFile = m_captureWriter.GetFileName();

    m_pSession.reset();
    m_pSession = std::make_unique<CPresentation>(m_params.Services.officeFactory, m_params.WorkFolder);
    if (!m_pSession->LoadPresentation(presentation, NeedsShowWindow())) {
        LogTrace("\tError loading %s", presentation.Path);
        m_captureWriter.Close();
        // Nothing was written: the empty capture file goes too.
        ::unlink(m_captureWriter.GetFileName().c_str());
        m_pSession.reset();
        return E_FAIL;
    }

    if (!presentation.Settings.KeepAspectRatio) {
        switch (params.aspectMode) {
        case 1:
            m_pSession->SetSlideAspect(4, 3);
            break;
        case 2:
            m_pSession->SetSlideAspect(16, 9);
            break;
        case 0:
            m_pSession->SetSlideAspect(params.width, params.height);
            break;
        default:
            break;
        }
    }
    PrepareNotes(presentation);
    return S_OK;
}

void CSingleConversion::PrepareNotes(CPPTInfo& presentation)
{
    const CConversionSettings& s = presentation.Settings;
    NotesOptions options;
    options.speak = s.SpeakNotes != 0;
    options.voice = s.NotesVoice;
    options.subtitles = s.NotesSubtitles != 0;
    options.chapters = s.NotesChapters != 0;
    office::CAbstractPresentation* office = m_pSession ? m_pSession->GetOfficePresentation() : nullptr;
    if (!options.Any() || !office)
        return;
    if (!m_notes)
        m_notes = std::make_unique<CSpokenNotes>(options);
    // What the notes lack is told as the video's other warnings are, named by
    // the presentation.
    m_notes->Prepare(
        *office, m_pSession->GetSlideCount(), [this](const std::string& text) { SetText("%s", text); },
        [this](const std::string& text) { WarnUser(text); }, [this] { return IsAborted(); });
    // In automatic timing each slide lasts at least as long as its speech.
    if (s.TimingMode == 0) {
        try {
            m_notes->LengthenSlides(*office);
        } catch (const std::exception& e) {
            LogTrace("The slides could not be lengthened for their speech: %s", e.what());
        }
    }
}

void CSingleConversion::ClosePreparation()
{
    m_captureWriter.Close();
    if (m_pSession) {
        m_pSession->ClosePresentation();
        m_pSession.reset();
    }
    PumpMessages();
}

HRESULT CSingleConversion::FinishConversion()
{
    if (IsAborted())
        return E_ABORT;
    if (m_captureWriter.HasFailed()) {
        // Its reason is in the log.
        LogTrace("\tError writing the video file");
        return E_FAIL;
    }
    CPPTInfo& presentation = *m_pPresentation;
    const int64_t duration = CaptureDuration(m_startTick, m_endTick);
    const AVFileParams params = GetWriterParams();
    CFFMediaInfoArray layers;
    if (m_notes)
        m_notes->SetEnd(duration);

    if (ReadMediaFile(layers) < 0)
        LogTrace("Warning: Failed to load multimedia ini");

    if (IsProgressEnabled())
        PushSubrange();
    HRESULT hr = EncodeSound(presentation, layers, duration);
    if (IsProgressEnabled())
        PopSubrange();
    if (FAILED(hr)) {
        LogTrace("Failed to assemble sound");
        return hr;
    }

    const bool embed = presentation.HasVideos && !presentation.Settings.DisableAnimation;
    if (embed && !IsAborted()) {
        if (IsProgressEnabled())
            PushSubrange();
        BeginTask(TASK_EMBED_MULTIMEDIA | m_index);
        hr = S_OK;
        if (layers.GetMovieCount() > 0) {
            layers.SortByStart();
            hr = EmbedLayers(m_captureFile, layers, params);
        }
        if (IsProgressEnabled())
            PopSubrange();
        if (FAILED(hr)) {
            LogTrace("Could not assemble multimedia files");
            return hr;
        }
    }

    HRESULT muxResult = S_OK;
    if (!IsAborted()) {
        if (IsProgressEnabled())
            PushSubrange();
        std::string finalPath =
            StrFormat("%s%s.%s", m_params.OutputFolder, presentation.Name, GetOutputExtension(params));
        muxResult = MuxOutput(finalPath, presentation, params);
        if (IsProgressEnabled())
            PopSubrange();
    }

    if (!IsAborted() && SUCCEEDED(muxResult) && m_params.pFormat && m_params.pFormat->FormatID == FORMAT_SWF) {
        CHtmlSwfGenerator generator;
        const std::string page = generator.MakePage(presentation.OutputFile, params.width, params.height);
        if (page.empty())
            LogTrace("Could not create HTML file for '%s'", presentation.OutputFile);
        else
            presentation.OutputFile = page;
    }

    if (IsAborted())
        return E_ABORT;
    return FAILED(muxResult) ? muxResult : S_OK;
}

int64_t GetMediaTimeShift(bool exactTimes, int64_t firstStart)
{
    // Items noted as they started stay where they are. A hook that notes them
    // only once they play is about half a second late: its items move earlier
    // by that, but none before the video's start.
    if (exactTimes)
        return 0;
    return firstStart >= 500 ? -499 : 1 - firstStart;
}

HRESULT CSingleConversion::ReadMediaFile(CFFMediaInfoArray& layers)
{
    const std::string path = StrFormat("%sMediaHook.ini", m_params.WorkFolder);
    const MediaRect rect = m_showRect;
    const HRESULT hr = layers.LoadMediaHookIni(path, m_startTick, rect);
    if (FAILED(hr))
        return hr;
    const int64_t first = layers.GetFirstStart();
    if (layers.IsEmpty() || first == -1) {
        LogTrace("\tNo external multimedia");
        return S_FALSE;
    }
    auto logLayers = [&] {
        for (size_t i = 0; i < layers.GetSize(); ++i)
            LogTrace("\tFile %d, start_ms = %d, end_ms = %d", static_cast<int>(i), layers[i]->start, layers[i]->end);
    };
    LogTrace("\tStartTick: %d, RestartTime[ms]: %d", m_startTick, m_restartTime);
    logLayers();
    LogTrace("\tFirst multimedia offset: %dms", first);
    layers.ShiftTimes(GetMediaTimeShift(layers.AreTimesExact(), first));
    logLayers();
    ::unlink(path.c_str());
    return S_OK;
}

void CSingleConversion::StartSoundTrackAhead(const CPPTInfo& presentation, int64_t duration,
                                             const std::vector<int64_t>& slideStarts)
{
    const CConversionSettings& s = presentation.Settings;
    // Recordings of the show and narration are only known afterwards; spoken
    // notes need the slides' planned starts.
    const bool speaks = m_notes && m_notes->WillSpeak();
    if ((s.MusicFiles.empty() && !speaks) || !s.DisableAnimation || duration <= 0 ||
        (speaks && slideStarts.empty()))
        return;
    SoundTrackRequest request;
    if (speaks) {
        // The notes as they will be placed once the pictures are written as planned.
        CSpokenNotes planned = *m_notes;
        for (size_t i = 0; i < slideStarts.size(); ++i)
            planned.SlideShownAt(static_cast<int>(i + 1), slideStarts[i]);
        planned.SetEnd(duration);
        m_aheadSpeechFile = StrFormat("%sspoken_notes_ahead.wav", m_params.WorkFolder);
        if (!planned.WriteSpeechTrack(m_aheadSpeechFile, request.speechSpans)) {
            LogTrace("The spoken notes could not be written to '%s'", m_aheadSpeechFile);
            DropAheadSpeech();
            return;
        }
        request.speechFile = m_aheadSpeechFile;
    }
    request.workFolder = m_params.WorkFolder;
    request.duration = duration;
    request.playlist = s.MusicFiles;
    request.windowStart = 0;
    request.windowEnd = duration;
    request.loop = s.LoopAudio != 0;
    const AVFileParams audioParams = GetWriterParams();
    auto ahead = std::make_unique<CSoundTrackAhead>();
    if (ahead->Start(m_params.Services.soundTrackAssembler, request, audioParams,
                     StrFormat("%s%d_ahead.%s", m_params.WorkFolder, platform::GetTickCount(), audioParams.format)))
        m_soundAhead = std::move(ahead);
}

void CSingleConversion::DropAheadSpeech()
{
    if (!m_aheadSpeechFile.empty())
        ::unlink(m_aheadSpeechFile.c_str());
    m_aheadSpeechFile.clear();
}

HRESULT CSingleConversion::EncodeSound(CPPTInfo& presentation, CFFMediaInfoArray& layers, int64_t duration)
{
    if (std::unique_ptr<CSoundTrackAhead> ahead = std::move(m_soundAhead)) {
        // The track built alongside the pictures serves when the pictures are
        // as long as planned and no media item of the show adds sound.
        if (ahead->GetDuration() == duration && layers.IsEmpty()) {
            BeginTask(TASK_ENCODE_SOUND | m_index);
            SetText("Encoding sound");
            const HRESULT hr = ahead->Finish(m_audioFile);
            DropAheadSpeech();
            return IsAborted() ? E_ABORT : hr;
        }
        LogTrace("The sound track made alongside the pictures is not the one wanted (%I64dms, %I64dms)",
                 ahead->GetDuration(), duration);
        ahead->Cancel();
        DropAheadSpeech();
    }
    const uint32_t savedStart = m_startTick;
    // The hook's first recording inside the first half second marks where the
    // sound really started. The folder is listed directly: the process's current
    // directory is shared by every thread.
    m_startTick = FindSoundStartTick(m_params.WorkFolder, m_startTick, m_endTick);

    const CConversionSettings& s = presentation.Settings;
    const bool useRecordings = !s.DisableAnimation && !s.IgnorePptAudio;
    const bool useNarration =
        useRecordings && s.TimingMode == 1 && s.RecordNarration && PathExists(m_narrationFile);

    AVFileParams audioParams = GetWriterParams();
    CFFWriter audioWriter(GetProgressHandler());
    const std::string audioPath =
        StrFormat("%s%d.%s", m_params.WorkFolder, platform::GetTickCount(), audioParams.format);
    if (!audioWriter.CreateAudioFile(audioPath, audioParams)) {
        LogTrace("Failed to create audio file '%s'", audioPath);
        m_startTick = savedStart;
        return E_FAIL;
    }
    m_audioFile = audioWriter.GetFileName();

    BeginTask(TASK_ENCODE_SOUND | m_index);
    SetText("Encoding sound");

    SoundTrackRequest request;
    request.workFolder = m_params.WorkFolder;
    request.writer = &audioWriter;
    request.layers = &layers;
    request.recordingsFolder = useRecordings ? m_params.WorkFolder : std::string();
    request.narrationFile = useNarration ? m_narrationFile : std::string();
    if (m_notes && m_notes->HasSpeech()) {
        SetText("Mixing the spoken notes");
        request.speechFile = StrFormat("%sspoken_notes.wav", m_params.WorkFolder);
        if (!m_notes->WriteSpeechTrack(request.speechFile, request.speechSpans)) {
            LogTrace("The spoken notes could not be written to '%s'", request.speechFile);
            ::unlink(request.speechFile.c_str());
            request.speechFile.clear();
        }
    }
    request.duration = duration;
    request.playlist = s.MusicFiles;
    request.windowStart = m_startTick;
    // Measured from the start, so that a capture across a wrap of the tick
    // counter keeps its length.
    request.windowEnd = static_cast<int64_t>(m_startTick) + CaptureDuration(m_startTick, m_endTick);
    request.loop = s.LoopAudio != 0;
    request.progress = GetProgressHandler();

    const SoundTrackAssembler& assembler = m_params.Services.soundTrackAssembler;
    const HRESULT hr = assembler ? assembler(request) : S_FALSE;
    if (!request.speechFile.empty())
        ::unlink(request.speechFile.c_str());

    if (FAILED(hr)) {
        audioWriter.Close();
        LogTrace("Failed to assemble audio");
        ::unlink(m_audioFile.c_str());
        m_audioFile.clear();
    } else if (hr == S_FALSE) {
        audioWriter.Close();
        ::unlink(m_audioFile.c_str());
        m_audioFile.clear();
    }
    m_startTick = savedStart;
    return hr;
}

HRESULT CSingleConversion::EmbedLayers(const std::string& captureFile, CFFMediaInfoArray& layers,
                                       const AVFileParams& params)
{
    LogTrace("Embedding multimedia video...");
    SetText("Embedding multimedia...");
    LogTrace("Embedding external video...");
    SetText("Embedding external video...");
    if (!PathExists(captureFile)) {
        LogTrace("\tFile '%s' does not exist", captureFile);
        return E_INVALIDARG;
    }
    const MovieEmbedder& embedder = m_params.Services.movieEmbedder;
    return embedder ? embedder(captureFile, GetProgressHandler(), layers, params) : S_FALSE;
}

HRESULT CSingleConversion::MuxOutput(std::string& finalPath, CPPTInfo& presentation, const AVFileParams& params)
{
    const std::string captureFile = m_captureFile;
    BeginTask(TASK_MUX | m_index);

    const bool overwrite = presentation.Settings.OverwriteOutputFile != 0;
    if (!overwrite && PathExists(finalPath)) {
        finalPath = GetNumberedFileName(finalPath);
        if (finalPath.empty())
            return E_FAIL;
    }
    // The file is made under a name of its own beside the final one, which it
    // takes once complete: an earlier file of that name stays until then, and
    // a cancel or a failure leaves it as it was.
    const std::string partial = PartialOutputName(finalPath);
    ::unlink(partial.c_str());

    const MuxTextTracks tracks = MakeTextTracks(params);
    HRESULT hr = S_OK;
    if (!m_audioFile.empty()) {
        SetText("Assembling audio and video.");
        hr = Mux(captureFile, GetProgressHandler(), m_audioFile, partial, params, tracks.Any() ? &tracks : nullptr);
        if (SUCCEEDED(hr)) {
            ::unlink(captureFile.c_str());
            ::unlink(m_audioFile.c_str());
        }
    } else if (IsRawPictureStream(params)) {
        // The capture of an H.264 format is a bare picture stream: it goes into
        // the container that the output's extension names.
        SetText("Assembling audio and video.");
        hr = WrapRawVideoStream(captureFile, partial, params.frameRate, GetProgressHandler());
        if (SUCCEEDED(hr))
            ::unlink(captureFile.c_str());
    } else {
        hr = MoveFileSafely(captureFile, partial);
    }
    // Without a sound track the picture file was only moved or wrapped: the
    // text tracks are added to it now.
    if (SUCCEEDED(hr) && m_audioFile.empty() && tracks.Any() && !IsAborted()) {
        SetText("Adding subtitles and chapters.");
        if (FAILED(AddTextTracksToFile(partial, tracks, GetProgressHandler())))
            LogTrace("The subtitles and chapters could not be put into '%s'", finalPath);
    }
    for (const std::string& file : {tracks.subtitleFile, tracks.chaptersFile})
        if (!file.empty())
            ::unlink(file.c_str());
    if (SUCCEEDED(hr) && IsAborted())
        hr = E_ABORT;
    if (SUCCEEDED(hr))
        hr = PlaceFinishedFile(partial, finalPath, overwrite);
    if (FAILED(hr)) {
        ::unlink(partial.c_str());
        return hr;
    }
    // Only files this run finished are named: a cancel afterwards deletes them.
    presentation.OutputFile = finalPath;
    WriteSideFiles(finalPath, presentation);
    return hr;
}

MuxTextTracks CSingleConversion::MakeTextTracks(const AVFileParams& params)
{
    MuxTextTracks tracks;
    if (!m_notes)
        return tracks;
    const std::string extension = GetOutputExtension(params);
    const TextTrackSupport support = GetTextTrackSupport(extension);
    if (m_notes->WantsSubtitles()) {
        const std::vector<speech::Cue> cues = m_notes->Cues();
        if (support.subtitleCodec.empty()) {
            LogTrace("The %s format carries no subtitles: they are written beside the video only", extension);
        } else if (!cues.empty()) {
            tracks.subtitleFile = StrFormat("%snotes.vtt", m_params.WorkFolder);
            tracks.subtitleCodec = support.subtitleCodec;
            if (!speech::WriteTextFile(tracks.subtitleFile, speech::FormatWebVtt(cues))) {
                LogTrace("Could not write '%s'", tracks.subtitleFile);
                tracks.subtitleFile.clear();
            }
        }
    }
    if (m_notes->WantsChapters()) {
        const std::vector<speech::Chapter> chapters = m_notes->Chapters();
        if (!support.chapters) {
            LogTrace("The %s format carries no chapters: their list is written beside the video only", extension);
        } else if (!chapters.empty()) {
            tracks.chaptersFile = StrFormat("%schapters.ffmeta", m_params.WorkFolder);
            if (!speech::WriteTextFile(tracks.chaptersFile, speech::FormatFfMetadataChapters(chapters))) {
                LogTrace("Could not write '%s'", tracks.chaptersFile);
                tracks.chaptersFile.clear();
            }
        }
    }
    return tracks;
}

void CSingleConversion::WriteSideFiles(const std::string& videoPath, CPPTInfo& presentation)
{
    if (!m_notes)
        return;
    const auto slash = videoPath.find_last_of('/');
    const auto dot = videoPath.find_last_of('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? videoPath.substr(0, dot)
                                 : videoPath;
    auto write = [&presentation](const std::string& path, const std::string& text) {
        const std::string partial = PartialOutputName(path);
        if (speech::WriteTextFile(partial, text) && ::rename(partial.c_str(), path.c_str()) == 0) {
            LogTrace("\tWritten '%s'", path);
            presentation.SideFiles.push_back(path);
        } else {
            ::unlink(partial.c_str());
            LogTrace("\tCould not write '%s'", path);
        }
    };
    if (m_notes->WantsSubtitles()) {
        const std::vector<speech::Cue> cues = m_notes->Cues();
        write(stem + ".vtt", speech::FormatWebVtt(cues));
        write(stem + ".srt", speech::FormatSubRip(cues));
    }
    if (m_notes->WantsChapters())
        write(stem + ".chapters.txt", speech::FormatChapterList(m_notes->Chapters()));
}
