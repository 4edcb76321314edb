#pragma once
// The run builder: the one place that turns what a user chose (a RunRequest)
// into a conversion run's parameters. It gives the run its format (the chosen
// one with this run's overrides), writes the choices into each presentation's
// settings (the run's capture method among them), chooses each
// presentation's variant, says what the office's display must offer, and sets
// the frame rate the capture keeps. The command line and the window both
// build their runs here and start them with CTotalConversion::Start(plan.params).
#include <memory>
#include <string>
#include <vector>

#include "engine/ConversionParams.h"
#include "engine/RunRequest.h"

class CBaseVideoFormat;
class CConversionSettings;

// Something the user should know about the run before it starts: a choice
// that does not take effect as set.
struct RunWarning {
    int presentationIndex = -1;  // -1: the whole run
    std::string text;
};

struct RunPlan {
    // Ready for CTotalConversion::Start: pFormat, Variants, Display and
    // FrameRate set from the request.
    ConversionParams params;
    // Warnings to tell before the run (the window shows them with the run's).
    std::vector<RunWarning> warnings;
    // Presentations whose variant this build lacks (see
    // ConversionServices::HasVariant); a plan with any cannot run.
    std::vector<int> unavailable;

    bool CanRun() const { return unavailable.empty() && params.pFormat != nullptr; }
};

// The variant a presentation's settings call for: the user presents a show in
// manual timing (whatever its still-pictures and rendering settings), else
// still pictures when animations are off, else the show rendered when
// RenderShow is set and recorded as it plays when not.
ConversionVariant ChooseVariant(const CConversionSettings& settings);

// What the office's display must offer for the run: the run format's picture
// size; OpenGL unless every presentation is made from still pictures. Before
// the presentations are known (an empty list) the choices alone decide.
DisplayNeeds PlanDisplay(const RunRequest& request);

// Readies the office's display for the run before the presentations are known
// (PlanDisplay of the choices, through the services): a front end that imports
// before it builds the run starts the office once, on a display that fits.
void PrepareDisplayAhead(const RunRequest& request);

// Builds the run: the format copy, the choices written into each
// presentation's settings, the variants, the display, the frame rate, the
// warnings and what this build cannot convert.
RunPlan BuildRun(const RunRequest& request);
