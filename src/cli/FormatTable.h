#pragma once
// The rows that "korvane formats" prints: one per format, in catalogue order.
#include <cstdint>
#include <string>

class CVideoSettings;

// Display name of a stored codec id ("MP3", "H.264"); "none" for 0, the number
// for an id the program does not know.
std::string CodecName(int32_t codecId);

// Aligned columns under a header line, or with tabs and no header when tsv.
std::string FormatTable(const CVideoSettings& catalogue, bool tsv);
