// The run builder (see RunBuilder.h).
#include "engine/RunBuilder.h"

#include "VelmoraLib/include/PPTInfo.h"
#include "formats/VideoFormat.h"

namespace {

std::shared_ptr<const CBaseVideoFormat> RunFormatOf(const CBaseVideoFormat& chosen, const FormatOverrides& o)
{
    std::shared_ptr<CBaseVideoFormat> format = chosen.Clone();
    if (o.width)
        format->VideoWidth = *o.width;
    if (o.height)
        format->VideoHeight = *o.height;
    if (o.frameRate)
        format->FrameRate = *o.frameRate;
    if (o.videoBitRate)
        format->VideoBitRate = *o.videoBitRate;
    if (o.audioBitRateKbit)
        format->AudioBitRate = *o.audioBitRateKbit * 1000;
    return format;
}

template <typename T, typename U>
void Set(T& setting, const std::optional<U>& choice)
{
    if (choice)
        setting = static_cast<T>(*choice);
}

void ApplyChoices(const PresentationChoices& c, CConversionSettings& s)
{
    Set(s.DisableAnimation, c.stillPictures);
    if (c.manual) {
        s.TimingMode = *c.manual ? 1 : 0;
        // A show the user presents is always a show.
        if (*c.manual)
            s.DisableAnimation = 0;
    }
    Set(s.RecordNarration, c.narration);
    Set(s.TransitionTime, c.transitionSeconds);
    Set(s.OverrideTimings, c.overrideTimings);
    if (c.music)
        s.MusicFiles = *c.music;
    Set(s.LoopAudio, c.loopMusic);
    Set(s.IgnorePptAudio, c.ignoreShowSound);
    Set(s.OverwriteOutputFile, c.overwrite);
    Set(s.KeepAspectRatio, c.keepAspect);
    Set(s.SpeakNotes, c.speakNotes);
    if (c.notesVoice)
        s.NotesVoice = *c.notesVoice;
    Set(s.NotesSubtitles, c.subtitles);
    Set(s.NotesChapters, c.chapters);
}

// The run's capture method, when one is given, replaces each presentation's
// own choice between recording and rendering its show.
void ApplyCaptureMethod(int method, CConversionSettings& s)
{
    if (method == kCaptureRender)
        s.RenderShow = 1;
    else if (method >= 0)
        s.RenderShow = 0;
}

// What the settings ask for that the chosen variant does not do.
void WarnAbout(const RunRequest& request, const CConversionSettings& s, ConversionVariant variant, int index,
               std::vector<RunWarning>& out)
{
    if (variant == Manual && s.DisableAnimation)
        out.push_back({index, "presented by hand in manual timing: the slide show is recorded, not still pictures"});
    if (variant == Manual && s.RecordNarration && s.IgnorePptAudio)
        out.push_back({index, "no narration is recorded: the presentation's sounds are left out of the video"});
    if (variant == Manual && request.captureMethod == kCaptureRender)
        out.push_back({index, "presented by hand: the slide show is recorded as it plays, not rendered"});
}

bool HasPresentations(const RunRequest& request)
{
    return request.presentations && !request.presentations->IsEmpty();
}

} // namespace

ConversionVariant ChooseVariant(const CConversionSettings& settings)
{
    if (settings.TimingMode == 1)
        return Manual;
    if (settings.DisableAnimation)
        return NoAnimations;
    return settings.RenderShow ? Rendered : WithAnimations;
}

DisplayNeeds PlanDisplay(const RunRequest& request)
{
    DisplayNeeds needs;
    if (request.format) {
        needs.width = request.overrides.width.value_or(request.format->VideoWidth);
        needs.height = request.overrides.height.value_or(request.format->VideoHeight);
    }
    if (!HasPresentations(request)) {
        // Still pictures for every presentation: no show runs, none of its
        // transitions draws with OpenGL.
        needs.openGl = !(request.choices.stillPictures.value_or(false) && !request.choices.manual.value_or(false));
        return needs;
    }
    needs.openGl = false;
    for (const auto& info : *request.presentations) {
        CConversionSettings settings = info->Settings;
        ApplyChoices(request.choices, settings);
        if (ChooseVariant(settings) != NoAnimations)
            needs.openGl = true;
    }
    return needs;
}

void PrepareDisplayAhead(const RunRequest& request)
{
    if (request.services.prepareDisplay)
        request.services.prepareDisplay(PlanDisplay(request));
}

RunPlan BuildRun(const RunRequest& request)
{
    RunPlan plan;
    ConversionParams& p = plan.params;
    p.Services = request.services;
    if (request.format) {
        p.RunFormat = RunFormatOf(*request.format, request.overrides);
        p.pFormat = p.RunFormat.get();
        p.FrameRate = p.RunFormat->FrameRate;
    }
    p.OutputFolder = request.outputFolder;
    p.WorkFolder = request.workFolder;
    p.pPresentations = request.presentations;
    p.pProgressHandler = request.progress;
    p.pTaskHandler = request.tasks;
    p.pManualControlHandler = request.manualControl;
    p.CaptureMethod = request.captureMethod;
    if (request.presentations) {
        int index = 0;
        for (auto& info : *request.presentations) {
            ApplyChoices(request.choices, info->Settings);
            ApplyCaptureMethod(request.captureMethod, info->Settings);
            const ConversionVariant variant = ChooseVariant(info->Settings);
            p.Variants.push_back(variant);
            if (!request.services.HasVariant(variant))
                plan.unavailable.push_back(index);
            WarnAbout(request, info->Settings, variant, index, plan.warnings);
            ++index;
        }
    }
    p.Display = PlanDisplay(request);
    return plan;
}
