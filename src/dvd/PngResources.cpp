// Lookup of the built-in PNG pictures (their bytes are generated at build time).
#include "dvd/PngResources.h"

#include <cstddef>

extern const unsigned char kMenuBackgroundPng[];
extern const size_t kMenuBackgroundPngSize;

bool LoadPngResource(int id, std::vector<uint8_t>& bytes)
{
    if (id != IDB_DVD_MENU_BACKGROUND)
        return false;
    bytes.assign(kMenuBackgroundPng, kMenuBackgroundPng + kMenuBackgroundPngSize);
    return !bytes.empty();
}
