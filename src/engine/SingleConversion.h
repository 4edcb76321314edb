#pragma once
// The conversion of one presentation of the list, on a thread of its own.
//
// The run creates one single conversion at a time (through its factory), and
// learns its end from exactly one WM_SINGLE_CONVERSION_FINISHED message, whose
// wParam carries the conversion's HRESULT (its 32-bit pattern). After posting it
// the conversion ends its own message loop. The run deletes the object once the
// thread has ended.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "VelmoraLib/include/PPTInfo.h"
#include "VelmoraLib/include/Presentation.h"
#include "diagnostics/Log.h"
#include "engine/ConversionParams.h"
#include "engine/SoundTrackAhead.h"
#include "engine/SpokenNotes.h"
#include "progress/ProgressHandler.h"
#include "progress/TaskHandler.h"
#include "media/AVFileParams.h"
#include "media/FFWriter.h"
#include "media/MediaInfo.h"
#include "media/Mux.h"
#include "platform/HResult.h"
#include "platform/Thread.h"

// The extension of the capture and output files: the format text, "mpg" for "dvd".
std::string GetOutputExtension(const AVFileParams& params);

// Moves a file. Across file systems the file is copied (and flushed) first and
// the source removed only after the copy is complete; a failed copy removes the
// partial target and leaves the source. S_OK or E_FAIL (logged).
HRESULT MoveFileSafely(const std::string& from, const std::string& to);

// Puts a raw picture stream (an H.264 elementary stream has no container) into
// the container that target's extension names, copying the stream as it is.
// target must not exist. S_OK, E_FAIL or E_ABORT.
HRESULT WrapRawVideoStream(const std::string& rawFile, const std::string& target, double frameRate,
                           CProgressHandler* progress);

// How far the items of the media description file move on the video's
// timeline (ms): not at all when the file's ticks are exact (our own writer
// notes each movie as its slide appears); otherwise earlier by 499 ms, or so
// that the first starts at 1 ms when it starts before 500 ms.
int64_t GetMediaTimeShift(bool exactTimes, int64_t firstStart);

class CSingleConversion : public platform::CWinThread, public CProgressImpl, public CTaskImpl {
public:
    // Called on the run thread, which becomes the parent that receives the
    // result. The params are copied; the index must lie inside the list.
    CSingleConversion(const ConversionParams& params, int index)
        : CProgressImpl(params.pProgressHandler, true)
        , CTaskImpl(params.pTaskHandler)
        , m_parentThreadId(platform::GetCurrentThreadId())
        , m_params(params)
        , m_index(index)
        , m_pPresentation(&params.pPresentations->GetAt(static_cast<size_t>(index)))
    {
    }

    int GetIndex() const { return m_index; }
    const ConversionParams& GetParams() const { return m_params; }
    platform::ThreadId GetParentThreadId() const { return m_parentThreadId; }

    // The conversion's state, for the run's inspection and tests.
    const std::string& GetAudioFile() const { return m_audioFile; }
    uint32_t GetStartTick() const { return m_startTick; }
    uint32_t GetEndTick() const { return m_endTick; }

protected:
    // The writer parameters of the run's format.
    AVFileParams GetWriterParams() const;

    // Opens the capture file and the presentation session. S_OK or E_FAIL.
    HRESULT PrepareConversion(CPPTInfo& presentation);
    // Undoes PrepareConversion: closes the capture writer and the session.
    void ClosePreparation();
    // The stages after the picture: media file, sound, movies, mux, Flash page.
    HRESULT FinishConversion();
    // 0 when layers were read, 1 when there are none.
    HRESULT ReadMediaFile(CFFMediaInfoArray& layers);
    // Negative on failure, 1 without sound, 0 when the audio file was written.
    // Takes the track built alongside the pictures when it is the one wanted.
    HRESULT EncodeSound(CPPTInfo& presentation, CFFMediaInfoArray& layers, int64_t duration);
    // For a track that needs nothing but its length, the background music and
    // the spoken notes: starts building it now, for a video of duration ms
    // whose slides start at slideStarts (ms; needed for spoken notes).
    void StartSoundTrackAhead(const CPPTInfo& presentation, int64_t duration,
                              const std::vector<int64_t>& slideStarts = {});
    // Removes the speech track made for the track built ahead.
    void DropAheadSpeech();
    HRESULT EmbedLayers(const std::string& captureFile, CFFMediaInfoArray& layers, const AVFileParams& params);
    HRESULT MuxOutput(std::string& finalPath, CPPTInfo& presentation, const AVFileParams& params);

    // With the speaker notes asked for (read aloud, subtitles, chapters): reads
    // and speaks them, and in automatic timing lengthens the slides for their
    // speech. Without them nothing is done.
    void PrepareNotes(CPPTInfo& presentation);
    // The subtitles and chapters that go into the output file (written into
    // the work folder); none for a container that carries none (logged).
    MuxTextTracks MakeTextTracks(const AVFileParams& params);
    // Writes the subtitle files and the chapter list beside the video (each
    // under a name of its own first), noting them as the presentation's.
    void WriteSideFiles(const std::string& videoPath, CPPTInfo& presentation);
    // Slide (1-based) appears at ms of the video.
    void NoteSlideShown(int slide, int64_t ms)
    {
        if (m_notes)
            m_notes->SlideShownAt(slide, ms);
    }

    // The variant's work. True enters the message loop (the variant ends it with
    // FinishThread), false ends the thread; a variant that returns false must
    // have called FinishThread already.
    virtual bool Convert() { return false; }
    // Whether the presentation opens in a window (a show runs in it) or hidden
    // (slides are only exported, which opens quicker).
    virtual bool NeedsShowWindow() const { return true; }

    // Reports the result to the run and ends this thread's loop. Only the first
    // result of a conversion is posted: a second one would be taken by the run
    // as the result of the next conversion.
    void FinishThread(HRESULT hr)
    {
        PostResult(hr);
        PostThreadMessage(WM_QUIT, 0, 0);
    }

    bool PostResult(HRESULT hr)
    {
        if (m_resultPosted.exchange(true))
            return false;
        platform::PostThreadMessage(m_parentThreadId, WM_SINGLE_CONVERSION_FINISHED, HResultToParam(hr), 0);
        return true;
    }

    bool HasPostedResult() const { return m_resultPosted.load(); }

    // No exception leaves the thread: it becomes E_UNEXPECTED for the run.
    bool InitInstance() override
    {
        try {
            return Convert();
        } catch (...) {
            LogTrace("Unhandled exception in InitInstance!");
            PostResult(E_UNEXPECTED);
            return false;
        }
    }

    int Run() override
    {
        try {
            return platform::CWinThread::Run();
        } catch (const std::exception&) {
            LogTrace("Exception in Run !");
        } catch (...) {
            LogTrace("Unhandled exception in Run!");
        }
        PostResult(E_UNEXPECTED);
        return -1;
    }

    int ExitInstance() override
    {
        LogTrace("Exitting single conversion 0x%4x", platform::GetCurrentThreadId());
        // A thread that ends without a result would leave the run waiting forever.
        if (PostResult(E_FAIL))
            LogTrace("\tSingle conversion ended without a result");
        return 0;
    }

    // Tells the user what the video lacks: logged, and passed to the progress
    // handler for the terminal or the conversion window. The run goes on.
    void WarnUser(const std::string& text)
    {
        LogTrace("Warning: %s", text);
        Warn(m_index, text);
    }

    const platform::ThreadId m_parentThreadId;
    ConversionParams m_params;
    const int m_index;
    CPPTInfo* m_pPresentation; // not owned

    // The presentation session: only during the picture stage.
    std::unique_ptr<CPresentation> m_pSession;
    CFFWriter m_captureWriter;
    // The picture file in the work folder, as the capture writer opened it.
    std::string m_captureFile;
    std::string m_audioFile;
    // The sound track built while the pictures are encoded, until taken.
    std::unique_ptr<CSoundTrackAhead> m_soundAhead;
    std::string m_aheadSpeechFile;  // the spoken notes it mixes in, or empty
    uint32_t m_startTick = 0;
    uint32_t m_endTick = 0;
    int32_t m_restartTime = 0;
    MediaRect m_showRect;
    std::string m_narrationFile;
    // The speaker notes, when asked for.
    std::unique_ptr<CSpokenNotes> m_notes;

private:
    std::atomic<bool> m_resultPosted{false};
};
