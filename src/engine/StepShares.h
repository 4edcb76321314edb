#pragma once
// How a presentation's conversion divides its part of the progress bar: every
// step gets the share of the time it is expected to take, so that the bar
// moves with the work. A recorded slide show takes its own time (the sum of
// its slides' times) plus the show's start; still pictures, the sound track,
// embedded movies and the final file take what their work is expected to
// take: seconds per slide, and a part of the video's length.
#include <vector>

struct ConversionWork {
    double videoSeconds = 0;  // the video's expected length
    int slides = 0;
    bool recorded = true;     // the slide show is recorded in real time (else still pictures)
    bool sound = true;        // a sound track is made and put into the video
    bool embed = false;       // the show's movies are embedded afterwards
};

// The shares of the steps in the order they run: the capture (or the still
// pictures), the sound, the embedded movies (only with embed), the final file.
std::vector<double> ConversionStepShares(const ConversionWork& work);

// The shares of a recorded show's steps: its start, then one per slide, as
// long as the slide shows (fallbackSeconds for a slide without a time).
std::vector<double> SlideShowShares(const std::vector<double>& slideSeconds, double fallbackSeconds);

// The slides' times with fallbackSeconds for those without one, summed.
double ShowSeconds(const std::vector<double>& slideSeconds, double fallbackSeconds);
