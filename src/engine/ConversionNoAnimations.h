#pragma once
// The still-picture conversion: every slide is exported as a picture and
// written for as long as the slide is to stay on screen. The slide show never
// runs, no sound is taken from the presentation and no movie is embedded; the
// sound track, when there is one, is the background music.
#include "engine/SingleConversion.h"

class CConversionNoAnimations : public CSingleConversion {
public:
    using CSingleConversion::CSingleConversion;

    // Frames a slide gets: its own time when it has one (over a millisecond),
    // otherwise the transition time, times the frame rate, truncated. Writing
    // always puts down at least one frame.
    static int64_t GetSlideFrames(double slideSeconds, double transitionSeconds, double frameRate);

protected:
    bool Convert() override;
    // Slides are only exported: the presentation opens hidden.
    bool NeedsShowWindow() const override { return false; }
    // Divides the conversion's part of the bar between its steps.
    void DivideProgress(const CPPTInfo& presentation);
    HRESULT RenderSlides(CPPTInfo& presentation);
};
