#pragma once
// The record a batch leaves beside each video (or in its place when the row
// failed): which deck, by its content hash, with which format and options, by
// which version of the program, when, and how it ended. A row whose record
// says "done" for the same deck content, format and options, and whose video
// is there, is not converted again.
#include <string>
#include <utility>
#include <vector>

namespace batch {

using RowOptions = std::vector<std::pair<std::string, std::string>>;

struct RowRecord {
    size_t row = 0;
    std::string input;        // absolute path of the deck
    std::string sha256;       // its content hash; empty when it could not be read
    std::string format;
    RowOptions options;       // sorted by name (see NormalizedOptions)
    std::string version;      // of the program that wrote the record
    std::string started;      // UTC, ISO 8601 ("2026-12-13T14:05:09Z")
    std::string ended;
    std::string result;       // "done" or "failed"
    std::string reason;       // why it failed; empty when done
    std::string video;        // the video's file name, beside the record
    std::string host;         // the machine, and the task of a sharded batch ("3/8")
    std::string task;
};

inline constexpr const char* kResultDone = "done";
inline constexpr const char* kResultFailed = "failed";

// The options in a fixed order (by name; the values of a repeated option keep
// theirs), so that the same options compare equal however the manifest
// ordered its columns.
RowOptions NormalizedOptions(RowOptions options);

// The record's JSON text (one object, pretty-printed).
std::string RecordToJson(const RowRecord& record);
// Reads a record's JSON text; false when it is not one.
bool RecordFromJson(const std::string& text, RowRecord& record);

// Writes the record whole or not at all: a temporary file beside it, flushed to
// disk, then renamed over the record.
bool WriteRecord(const std::string& path, const RowRecord& record, std::string& error);
bool ReadRecord(const std::string& path, RowRecord& record);

// True when the record is for the same work: the same deck content, format
// and options.
bool SameWork(const RowRecord& a, const RowRecord& b);

// Now in UTC as ISO 8601 with seconds.
std::string UtcNow();

} // namespace batch
