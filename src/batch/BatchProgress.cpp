// Terminal progress of a batch (see BatchProgress.h).
#include "batch/BatchProgress.h"

#include <algorithm>
#include <cmath>

namespace batch {

CBatchProgress::CBatchProgress(std::FILE* out, bool terminal, size_t rows, std::function<double()> now)
    : m_out(out), m_terminal(terminal), m_rows(rows), m_now(std::move(now)), m_start(m_now())
{
}

double CBatchProgress::EstimateSecondsLeft(double elapsed, size_t converted, size_t rowsLeft)
{
    if (rowsLeft == 0)
        return 0;
    if (converted == 0 || elapsed <= 0)
        return -1;
    return elapsed / static_cast<double>(converted) * static_cast<double>(rowsLeft);
}

std::string CBatchProgress::FormatDuration(double seconds)
{
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
    return text;
}

void CBatchProgress::OnRowStarted(const RowWork& work)
{
    std::lock_guard lock(m_lock);
    m_started.insert(work.row);
    ++m_running;
    DrawBar();
}

void CBatchProgress::OnRowBusy(const RowWork& work)
{
    std::lock_guard lock(m_lock);
    if (m_barShown)
        std::fprintf(m_out, "\r\033[K");
    m_barShown = false;
    std::fprintf(m_out, "row %zu: another task is converting %s; coming back to it at the end\n", work.row,
                 work.input.c_str());
    DrawBar();
}

void CBatchProgress::OnRowFinished(const RowWork& work, const RowOutcome& outcome)
{
    std::lock_guard lock(m_lock);
    if (m_started.erase(work.row)) {
        ++m_paced;
        if (m_running > 0)
            --m_running;
    }
    std::string line;
    switch (outcome.state) {
    case RowState::Converted:
        ++m_converted;
        line = "done (" + FormatDuration(outcome.seconds) + ")\t" + work.input + " -> " + outcome.video;
        break;
    case RowState::Skipped:
        ++m_skipped;
        line = "skipped (done before)\t" + work.input;
        break;
    case RowState::Failed:
        ++m_failed;
        line = "failed\t" + work.input + ": " + outcome.reason;
        break;
    case RowState::Cancelled:
        ++m_cancelled;
        line = "stopped\t" + work.input;
        break;
    }
    if (m_barShown)
        std::fprintf(m_out, "\r\033[K");
    m_barShown = false;
    const size_t finished = m_converted + m_skipped + m_failed + m_cancelled;
    std::fprintf(m_out, "[%zu/%zu] row %zu %s\n", finished, m_rows, work.row, line.c_str());
    DrawBar();
    std::fflush(m_out);
}

void CBatchProgress::Tick()
{
    std::lock_guard lock(m_lock);
    DrawBar();
}

void CBatchProgress::Clear()
{
    std::lock_guard lock(m_lock);
    if (m_barShown)
        std::fprintf(m_out, "\r\033[K");
    m_barShown = false;
    std::fflush(m_out);
}

void CBatchProgress::DrawBar()
{
    if (!m_terminal)
        return;
    const size_t finished = m_converted + m_skipped + m_failed + m_cancelled;
    const double elapsed = m_now() - m_start;
    // The pace is that of the rows that were converted, whether they succeeded
    // or not; rows skipped or refused before they started took no time.
    const double left = EstimateSecondsLeft(elapsed, m_paced, m_rows - std::min(finished, m_rows));
    const int width = 30;
    const int filled = m_rows ? static_cast<int>(finished * width / m_rows) : width;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    const std::string estimate = left < 0 ? "estimating" : "about " + FormatDuration(left) + " left";
    std::fprintf(m_out, "\r\033[K[%s] %zu/%zu decks, %zu running, %s elapsed, %s", bar.c_str(), finished, m_rows,
                 m_running, FormatDuration(elapsed).c_str(), estimate.c_str());
    std::fflush(m_out);
    m_barShown = true;
}

} // namespace batch
