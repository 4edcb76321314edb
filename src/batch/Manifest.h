#pragma once
// The batch manifest: one row per presentation, read from CSV with a header row
// or from JSON Lines with the same keys. Columns "input", "output" and "format"
// say what to convert, where to and how; every other column is named like a long
// option of "korvane convert" and holds that option's value for the row.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace batch {

struct ManifestRow {
    size_t index = 0;        // counted from 0 over the data rows, in file order
    int line = 0;            // line of the file the row starts on (1-based)
    std::string input;       // the presentation; absolute when the manifest gave a relative path
    std::string output;      // the output folder; likewise
    std::string format;      // as "-f" takes it; empty: not given
    // Further columns in their order: name (without "--") and value. Empty cells
    // are left out; a JSON array gives one pair per element.
    std::vector<std::pair<std::string, std::string>> options;
    // A fault of the row itself (a JSON line that is not an object, a value that
    // is neither text, number nor true/false); such a row fails with it.
    std::string error;
};

struct Manifest {
    std::string path;
    std::vector<ManifestRow> rows;
};

// Reads a manifest; ".jsonl" or ".ndjson" files (or files whose first
// non-blank character is '{') as JSON Lines, everything else as CSV. Relative
// paths in "input" and "output" are taken relative to the manifest's folder.
// False with a reason when the file as a whole cannot be used (unreadable,
// malformed CSV, no "input" column).
bool ReadManifest(const std::string& path, Manifest& manifest, std::string& error);

// The same from text already read; folder is where relative paths start.
bool ParseCsvManifest(const std::string& text, const std::string& folder, Manifest& manifest, std::string& error);
bool ParseJsonLinesManifest(const std::string& text, const std::string& folder, Manifest& manifest,
                            std::string& error);

} // namespace batch
