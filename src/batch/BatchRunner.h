#pragma once
// Runs the rows of a batch, a given number at a time: each row is checked
// against its record (done rows are skipped), locked, converted into its
// staging folder by the converter it is given, renamed into place and
// recorded. A row that fails does not stop the others.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "batch/RowWork.h"

namespace batch {

// What converting one row came to.
struct ConversionOutcome {
    bool ok = false;
    std::string reason;        // why it failed
    std::string video;         // the video the conversion made, in the staging folder
    std::string outputText;    // what the conversion said; kept beside a failed row
};

// Converts one row into a staging folder of its own. Called from several
// threads at once; Cancel (from any thread) asks every conversion in progress
// to stop.
class IRowConverter {
public:
    virtual ~IRowConverter() = default;
    virtual ConversionOutcome Convert(const RowWork& work, const std::string& stagingFolder) = 0;
    virtual void Cancel() = 0;
};

enum class RowState {
    Converted,   // converted now and recorded as done
    Skipped,     // its record says it is done already
    Failed,      // recorded as failed (or could not even be recorded)
    Cancelled,   // the batch was stopped before it ended; nothing recorded
};

struct RowOutcome {
    size_t row = 0;
    RowState state = RowState::Failed;
    std::string reason;
    std::string video;     // the video's final path (converted or skipped)
    double seconds = 0;    // time spent converting
};

// Sees the batch go: called from the worker threads, one call at a time.
class IBatchObserver {
public:
    virtual ~IBatchObserver() = default;
    virtual void OnRowStarted(const RowWork& work) = 0;
    virtual void OnRowFinished(const RowWork& work, const RowOutcome& outcome) = 0;
    // A row another task holds: this one waits for it after its other rows.
    virtual void OnRowBusy(const RowWork& work) = 0;
};

struct BatchSettings {
    int jobs = 1;
    std::string version;    // of the program, for the records
    std::string host;
    std::string task;       // "I/N" of a sharded batch; empty otherwise
    // True once the batch is to stop (polled between rows and while waiting).
    std::function<bool()> stopRequested;
    // How often a row another task holds is tried again.
    int lockRetryMs = 1000;
};

// Runs the rows and returns one outcome per row, in the order given.
std::vector<RowOutcome> RunBatch(const std::vector<RowWork>& rows, IRowConverter& converter,
                                 const BatchSettings& settings, IBatchObserver* observer);

} // namespace batch
