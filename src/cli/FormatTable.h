#pragma once
// The rows that "korvane formats" prints: one per format, in catalogue order,
// with the format's current settings and the short name "-f" takes.
#include <cstdint>
#include <string>

class CVideoSettings;

// Aligned columns under a header line, or with tabs and no header when tsv.
std::string FormatTable(const CVideoSettings& catalogue, bool tsv);
