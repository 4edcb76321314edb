// Files of a batch row and what its record says of it (see RowWork.h).
#include "batch/RowWork.h"

#include <unistd.h>

#include "batch/ContentHash.h"

namespace batch {

namespace {

std::string Join(const std::string& folder, const std::string& name)
{
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

std::string BatchFolder(const RowWork& work)
{
    return Join(work.outputFolder, ".korvane-batch");
}

std::string RecordPath(const RowWork& work)
{
    return Join(work.outputFolder, work.videoName + ".korvane.json");
}

std::string LockPath(const RowWork& work)
{
    return Join(BatchFolder(work), work.videoName + ".lock");
}

std::string StagingPath(const RowWork& work)
{
    return Join(BatchFolder(work), work.videoName + ".partial");
}

std::string FailureLogPath(const RowWork& work)
{
    return Join(BatchFolder(work), work.videoName + ".failed.txt");
}

std::string VideoPath(const RowWork& work)
{
    return Join(work.outputFolder, work.videoName);
}

RowRecord RecordOfWork(const RowWork& work, const std::string& sha256)
{
    RowRecord record;
    record.row = work.row;
    record.input = work.input;
    record.sha256 = sha256;
    record.format = work.format;
    record.options = work.options;
    record.video = work.videoName;
    return record;
}

RowCheck CheckRow(const RowWork& work)
{
    RowCheck check;
    if (!work.error.empty()) {
        check.status = RowStatus::Failed;
        check.reason = work.error;
        return check;
    }
    check.sha256 = Sha256OfFile(work.input, check.hashError);
    if (check.sha256.empty()) {
        check.status = RowStatus::Failed;
        check.reason = "the deck cannot be read (" + check.hashError + ")";
        return check;
    }
    if (!ReadRecord(RecordPath(work), check.record)) {
        check.status = RowStatus::Missing;
        return check;
    }
    if (!SameWork(check.record, RecordOfWork(work, check.sha256))) {
        check.status = RowStatus::Missing;
        check.reason = "the deck, its format or its options changed since the last conversion";
        return check;
    }
    if (check.record.result == kResultFailed) {
        check.status = RowStatus::Failed;
        check.reason = check.record.reason;
        return check;
    }
    if (check.record.result != kResultDone || ::access(VideoPath(work).c_str(), F_OK) != 0) {
        check.status = RowStatus::Missing;
        check.reason = "the video is gone";
        return check;
    }
    check.status = RowStatus::Done;
    return check;
}

} // namespace batch
