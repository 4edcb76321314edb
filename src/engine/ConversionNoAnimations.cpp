// The still-picture conversion (see ConversionNoAnimations.h).
#include "engine/ConversionNoAnimations.h"

#include <algorithm>
#include <vector>

#include "engine/CaptureTicks.h"
#include "engine/SlideExporter.h"
#include "engine/StepShares.h"
#include "platform/Bitmap.h"

int64_t CConversionNoAnimations::GetSlideFrames(double slideSeconds, double transitionSeconds, double frameRate)
{
    const double seconds = slideSeconds > 0.001 ? slideSeconds : transitionSeconds;
    // The product of a float time and a rate like 29.97 lands a hair below a
    // whole number now and then (2.5 s x 25 = 62.4999...): a millionth of a
    // frame decides nothing else.
    const double frames = seconds * frameRate + 1e-6;
    return frames > 0 ? static_cast<int64_t>(frames) : 0;
}

bool CConversionNoAnimations::Convert()
{
    CPPTInfo& presentation = *m_pPresentation;

    HRESULT hr = PrepareConversion(presentation);
    if (SUCCEEDED(hr)) {
        DivideProgress(presentation);
        if (IsAborted()) {
            hr = E_ABORT;
        } else {
            PushSubrange();
            hr = RenderSlides(presentation);
            PopSubrange();
        }
        ClosePreparation();
        if (SUCCEEDED(hr))
            hr = FinishConversion();
    } else if (IsAborted()) {
        hr = E_ABORT;
    }
    // A sound track nobody took (failure, cancel) is stopped before the run
    // goes on.
    m_soundAhead.reset();
    DropAheadSpeech();
    FinishThread(hr);
    return false;
}

void CConversionNoAnimations::DivideProgress(const CPPTInfo& presentation)
{
    // The pictures, the sound, the final file: each as long as it is expected
    // to take.
    ConversionWork work;
    work.recorded = false;
    work.slides = m_pSession ? m_pSession->GetSlideCount() : 0;
    std::vector<double> seconds;
    for (int k = 1; k <= work.slides; ++k)
        seconds.push_back(m_pSession->GetSlideTime(k));
    work.videoSeconds = ShowSeconds(seconds, presentation.Settings.TransitionTime);
    work.sound = !presentation.Settings.MusicFiles.empty();
    work.embed = false;
    SetStepShares(ConversionStepShares(work));
}

HRESULT CConversionNoAnimations::RenderSlides(CPPTInfo& presentation)
{
    m_startTick = 0;
    m_endTick = 0;
    HRESULT hr = S_OK;

    const int n = m_pSession ? m_pSession->GetSlideCount() : 0;
    if (n != presentation.SlideCount.load()) {
        LogTrace("\tError extracting presentation slideshots");
        hr = E_FAIL;
    } else if (n == 0) {
        // A video without a single picture is no result to hand to the user.
        LogTrace("\tThe presentation has no slides");
        hr = E_FAIL;
    }
    if (IsAborted())
        return E_ABORT;
    if (FAILED(hr))
        return hr;

    // Every slide's time first: from here on only the exporter talks to the office.
    std::vector<double> seconds(static_cast<size_t>(n));
    for (int k = 1; k <= n; ++k)
        seconds[static_cast<size_t>(k - 1)] = m_pSession->GetSlideTime(k);
    const double frameRate = m_captureWriter.GetParams().frameRate;
    if (m_captureWriter.HasVideo() && frameRate > 0) {
        // The video's length is known now: its sound track is made meanwhile.
        int64_t total = 0;
        // Where each slide will start (a slide gets at least one frame).
        std::vector<int64_t> starts;
        int64_t planned = 0;
        for (double s : seconds) {
            const int64_t frames = GetSlideFrames(s, presentation.Settings.TransitionTime, frameRate);
            total += frames;
            starts.push_back(static_cast<int64_t>(static_cast<double>(planned) * 1000.0 / frameRate));
            planned += std::max<int64_t>(frames, 1);
        }
        StartSoundTrackAhead(presentation,
                             CaptureDuration(0, static_cast<uint32_t>(static_cast<double>(total) * 1000.0 / frameRate)),
                             starts);
    }

    BeginTask(TASK_CAPTURE | m_index);
    SetSteps(static_cast<uint32_t>(n));
    CSlideExporter exporter(*m_pSession, n, m_captureWriter.GetParams().width, m_captureWriter.GetParams().height);
    // The picture file's own sound is silence; it is encoded on the other core
    // as the pictures go in.
    m_captureWriter.EncodeSilenceAlongside();
    int64_t framesBefore = 0;  // where the slide starts
    for (int k = 1; k <= n && hr == S_OK; ++k) {
        if (IsAborted())
            break;
        platform::Bitmap picture;
        if (!exporter.Next(picture)) {
            LogTrace("\tError extracting presentation slideshots");
            hr = E_FAIL;
            break;
        }
        SetText("Converting '%s' slide %d/%d", presentation.Name, k, n);
        const int64_t frames =
            GetSlideFrames(seconds[static_cast<size_t>(k - 1)], presentation.Settings.TransitionTime, frameRate);
        if (frameRate > 0)
            NoteSlideShown(k, static_cast<int64_t>(static_cast<double>(framesBefore) * 1000.0 / frameRate));
        framesBefore += std::max<int64_t>(frames, 1);
        m_captureWriter.PutBitmap(picture);
        bool stopped = !m_captureWriter.EncodePicture();
        for (int64_t written = 1; written < frames && !stopped; ++written)
            stopped = IsAborted() || !m_captureWriter.EncodePicture();
        if (!IsAborted())
            SetStep(static_cast<uint32_t>(k));
        if (stopped) {
            // The writer stops at the frame limit of its format, on a cancel,
            // or because the file could not be written: only the last one
            // fails the conversion.
            if (!IsAborted() && !m_captureWriter.IsAtFrameLimit()) {
                LogTrace("\tError writing the video file");
                hr = E_FAIL;
            }
            break;
        }
    }
    // An office error on the exporter's thread reaches this thread as it would
    // have without one.
    exporter.Finish();

    if (IsAborted())
        return E_ABORT;
    if (m_captureWriter.HasVideo() && frameRate > 0)
        m_endTick = static_cast<uint32_t>(static_cast<double>(m_captureWriter.GetFramesWritten()) * 1000.0 / frameRate);
    else
        m_endTick = static_cast<uint32_t>(m_captureWriter.GetExpectedDuration());
    return hr;
}
