// The batch report (see BatchReport.h).
#include "batch/BatchReport.h"

#include <unistd.h>

#include "batch/RowLock.h"

namespace batch {

std::vector<ReportLine> BuildReport(const std::vector<RowWork>& rows)
{
    std::vector<ReportLine> lines;
    for (const RowWork& work : rows) {
        const RowCheck check = CheckRow(work);
        ReportLine line;
        line.row = work.row;
        line.input = work.input;
        line.status = check.status;
        line.reason = check.reason;
        if (check.status == RowStatus::Done)
            line.video = VideoPath(work);
        // A row whose lock another batch holds is being converted now. The
        // lock file is only looked at when it is there: a report makes none.
        if (check.status != RowStatus::Done && work.error.empty() && !work.videoName.empty() &&
            ::access(LockPath(work).c_str(), F_OK) == 0) {
            CRowLock lock;
            std::string error;
            if (lock.TryLock(LockPath(work), error) == CRowLock::Result::Busy) {
                line.status = RowStatus::Missing;
                line.reason = "being converted now";
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

ReportSummary Summarize(const std::vector<ReportLine>& lines)
{
    ReportSummary summary;
    for (const ReportLine& line : lines) {
        switch (line.status) {
        case RowStatus::Done: ++summary.done; break;
        case RowStatus::Failed: ++summary.failed; break;
        case RowStatus::Missing: ++summary.missing; break;
        }
    }
    return summary;
}

std::string FormatReport(const std::vector<ReportLine>& lines)
{
    std::string text;
    for (const ReportLine& line : lines) {
        text += "row " + std::to_string(line.row) + "\t";
        switch (line.status) {
        case RowStatus::Done: text += "done\t" + line.input + " -> " + line.video; break;
        case RowStatus::Failed: text += "failed\t" + line.input + ": " + line.reason; break;
        case RowStatus::Missing:
            text += "missing\t" + line.input + (line.reason.empty() ? "" : ": " + line.reason);
            break;
        }
        text += "\n";
    }
    const ReportSummary s = Summarize(lines);
    text += std::to_string(lines.size()) + " rows: " + std::to_string(s.done) + " done, " +
            std::to_string(s.failed) + " failed, " + std::to_string(s.missing) + " missing\n";
    return text;
}

} // namespace batch
