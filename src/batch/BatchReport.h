#pragma once
// "korvane batch --report": per row done, failed (with the reason) or missing
// (being converted now, when another batch holds the row), and a summary; read
// from the rows' records, decks and locks, never from a log.
#include <cstddef>
#include <string>
#include <vector>

#include "batch/RowWork.h"

namespace batch {

struct ReportLine {
    size_t row = 0;
    std::string input;
    RowStatus status = RowStatus::Missing;
    std::string reason;
    std::string video;     // the video's path when done
};

struct ReportSummary {
    size_t done = 0, failed = 0, missing = 0;
    bool Complete() const { return failed == 0 && missing == 0; }
};

std::vector<ReportLine> BuildReport(const std::vector<RowWork>& rows);
ReportSummary Summarize(const std::vector<ReportLine>& lines);
// The report as text: one line per row, then the summary.
std::string FormatReport(const std::vector<ReportLine>& lines);

} // namespace batch
