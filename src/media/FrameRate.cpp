#include "media/FrameRate.h"

#include <cmath>

AVRational FrameRateToRational(double framesPerSecond)
{
    if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0.0)
        return AVRational{0, 1};
    if (framesPerSecond > 29.9 && framesPerSecond < 29.99)
        return AVRational{30000, 1001};
    if (framesPerSecond > 23.9 && framesPerSecond < 23.99)
        return AVRational{24000, 1001};
    return av_d2q(framesPerSecond, 32767);
}
