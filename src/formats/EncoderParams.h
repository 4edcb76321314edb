#pragma once
// The writer parameters of an output format of the catalogue: where the
// catalogue's records meet the media layer.
#include "media/AVFileParams.h"

class CBaseVideoFormat;

// The writer parameters of an output format of the catalogue.
AVFileParams GetEncoderParams(const CBaseVideoFormat& format);
