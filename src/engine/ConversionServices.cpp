// The names of the conversion variants (the services themselves are wired by
// the program's top, see DefaultServices.h).
#include "engine/ConversionServices.h"

const char* GetConversionVariantName(ConversionVariant variant)
{
    switch (variant) {
    case Manual:
        return "Manual";
    case NoAnimations:
        return "NoAnimations";
    case WithAnimations:
        return "WithAnimations";
    case Rendered:
        return "Rendered";
    }
    return "unknown";
}
