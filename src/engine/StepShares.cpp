// The expected time of each step of a conversion, as shares of the bar.
#include "engine/StepShares.h"

#include <algorithm>
#include <cmath>

namespace {

// From the capture's start until the first slide shows: the show restarts,
// the capture and the sound hook begin.
constexpr double kShowStartSeconds = 2.0;
// A still picture: the office exports the slide, the writer encodes it once.
constexpr double kPictureSeconds = 0.5;
// Parts of the video's length, and the fixed cost of starting each step.
constexpr double kSoundPerVideoSecond = 0.03;       // the show's recordings, narration, music mixed and encoded
constexpr double kSoundAheadPerVideoSecond = 0.005; // the music track made alongside the pictures is only finished
constexpr double kEmbedPerVideoSecond = 0.5;        // the capture decoded and encoded again with the movies
constexpr double kMuxPerVideoSecond = 0.1;          // the final encoding with the sound
constexpr double kMoveSeconds = 0.2;                // the capture moved or wrapped into the final file
constexpr double kStepStartSeconds = 0.3;

double SlideSeconds(double seconds, double fallback)
{
    return std::isfinite(seconds) && seconds > 0.001 ? seconds : std::max(fallback, 0.0);
}

} // namespace

double ShowSeconds(const std::vector<double>& slideSeconds, double fallbackSeconds)
{
    double sum = 0;
    for (double s : slideSeconds)
        sum += SlideSeconds(s, fallbackSeconds);
    return sum;
}

std::vector<double> SlideShowShares(const std::vector<double>& slideSeconds, double fallbackSeconds)
{
    std::vector<double> shares;
    shares.reserve(slideSeconds.size() + 1);
    shares.push_back(kShowStartSeconds);
    for (double s : slideSeconds)
        shares.push_back(SlideSeconds(s, fallbackSeconds));
    return shares;
}

std::vector<double> ConversionStepShares(const ConversionWork& work)
{
    const double video = std::isfinite(work.videoSeconds) ? std::max(work.videoSeconds, 0.0) : 0.0;
    const double slides = std::max(work.slides, 0);
    std::vector<double> shares;
    if (work.recorded)
        shares.push_back(kShowStartSeconds + video);
    else
        shares.push_back(kPictureSeconds * slides);
    if (!work.sound)
        shares.push_back(0.0);
    else
        shares.push_back(kStepStartSeconds + video * (work.recorded ? kSoundPerVideoSecond : kSoundAheadPerVideoSecond));
    if (work.embed)
        shares.push_back(kStepStartSeconds + video * kEmbedPerVideoSecond);
    shares.push_back(work.sound ? kStepStartSeconds + video * kMuxPerVideoSecond : kMoveSeconds);
    return shares;
}
