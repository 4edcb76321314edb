#pragma once
// Frame rates as fractions: the NTSC rates get their exact fractions, every
// other rate the nearest fraction with terms of at most 32767.
extern "C" {
#include <libavutil/rational.h>
}

// 0/1 for a rate that is not a positive finite number.
AVRational FrameRateToRational(double framesPerSecond);
