#pragma once
// What a conversion run is started with and hands on to each single conversion.
// The caller owns everything the pointers refer to; all of it outlives the run.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ConversionServices.h"

class CBaseVideoFormat;
class CPPTInfoArray;
class CProgressHandler;
class CManualControlHandler;
class CTaskHandler;

// The capture method that renders the show (beside 0 "Blit" and 1 "Print").
constexpr int kCaptureRender = 2;

struct ConversionParams {
    // The selected output format; FormatID 21 is the DVD entry.
    const CBaseVideoFormat* pFormat = nullptr;
    // The run's own copy of the format (with the user's changes for this run)
    // when the run builder made it; pFormat points to it then.
    std::shared_ptr<const CBaseVideoFormat> RunFormat;
    // The variant of each presentation, in list order (the run builder's
    // choice); a run whose list they do not cover is not started.
    std::vector<ConversionVariant> Variants;
    // What the office's display offers the run; readied when the run starts.
    DisplayNeeds Display;
    // Pictures per second of the video, which the capture keeps.
    double FrameRate = 0;
    // Receives the output files; ends with '/'.
    std::string OutputFolder;
    // On the way in: folder under which to work, empty for the default. In the
    // run's copy: the created work folder, ending with '/'. Every scratch file
    // of the run goes below it.
    std::string WorkFolder;
    // The presentations to convert, in list order.
    CPPTInfoArray* pPresentations = nullptr;
    // Progress, status text and the abort flag.
    CProgressHandler* pProgressHandler = nullptr;
    CManualControlHandler* pManualControlHandler = nullptr;
    // BeginTask / EndTask / EndConversion.
    CTaskHandler* pTaskHandler = nullptr;
    // How the recording variants grab the show: -1 chooses by the display
    // (see CConversionWithAnimations), 0 "Blit", 1 "Print"; kCaptureRender
    // as the run asked for it (the run builder has made each presentation
    // in automatic timing the Rendered variant).
    int CaptureMethod = -1;
    // The components the run works with, wired by the program's top (its main,
    // or the window); none by default.
    ConversionServices Services;
};
