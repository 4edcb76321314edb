#pragma once
// One row of a batch as the front end checked it: what to convert, where the
// video goes, and the files the batch keeps for the row. Next to the video
// "NAME" lie its record "NAME.korvane.json"; the row's lock, its staging folder
// (where the conversion writes before the video is renamed into place) and the
// output of a failed conversion lie in the hidden folder ".korvane-batch".
#include <cstddef>
#include <string>

#include "batch/RowRecord.h"

namespace batch {

struct RowWork {
    size_t row = 0;
    std::string input;          // absolute path of the deck
    std::string outputFolder;   // absolute
    std::string format;         // as the manifest names it
    RowOptions options;         // normalized
    std::string videoName;      // the video's file name in outputFolder; empty when not known
    bool capture = false;       // a slide-show capture (real time), not still pictures
    std::string error;          // why the row cannot be converted; empty when it can
};

std::string RecordPath(const RowWork& work);
std::string BatchFolder(const RowWork& work);
std::string LockPath(const RowWork& work);
std::string StagingPath(const RowWork& work);
// Where the output of a failed conversion is kept.
std::string FailureLogPath(const RowWork& work);
std::string VideoPath(const RowWork& work);

// What is known of a row from its record and its deck now.
enum class RowStatus {
    Done,      // a record of this very work says done, and the video is there
    Failed,    // the row cannot be converted, or its record of this work says failed
    Missing,   // not converted yet, or the deck, format or options changed since
};

struct RowCheck {
    RowStatus status = RowStatus::Missing;
    std::string reason;         // of a failure, or why a row is missing although it has a record
    std::string sha256;         // the deck's hash now; empty when it cannot be read
    std::string hashError;
    RowRecord record;           // the record found (result empty when none)
};

// Reads the row's record and hashes its deck.
RowCheck CheckRow(const RowWork& work);

// The record of the row's work, as far as the row says it (no times, no result).
RowRecord RecordOfWork(const RowWork& work, const std::string& sha256);

} // namespace batch
