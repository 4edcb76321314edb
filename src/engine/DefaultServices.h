#pragma once
// The real components of this build for a conversion run: the private office,
// the sound-track assembly, the movie embedding, the DVD step and the three
// conversion variants. Only the top of a program wires them (the command
// line's main, the desktop's main); the run's lower parts know the services by
// their interface alone.
#include "engine/ConversionServices.h"

// The real components of this build.
ConversionServices DefaultConversionServices();
