#pragma once
// Progress of a long batch: one line per finished deck and, on a terminal, an
// overall bar with an estimate of the time left, drawn again below each line.
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "batch/BatchRunner.h"

namespace batch {

class CBatchProgress : public IBatchObserver {
public:
    // rows: how many this run goes through; now: seconds on a steady clock.
    CBatchProgress(std::FILE* out, bool terminal, size_t rows, std::function<double()> now);

    void OnRowStarted(const RowWork& work) override;
    void OnRowFinished(const RowWork& work, const RowOutcome& outcome) override;
    void OnRowBusy(const RowWork& work) override;
    // Draws the bar again (the time goes on between rows); nothing when not a terminal.
    void Tick();
    // Takes the bar off the terminal (before the summary).
    void Clear();

    size_t Converted() const { return m_converted; }
    size_t Skipped() const { return m_skipped; }
    size_t Failed() const { return m_failed; }

    // Seconds left, from the pace of the rows converted so far (wall time, so
    // that rows converted side by side count as such); negative while nothing
    // has been converted yet.
    static double EstimateSecondsLeft(double elapsed, size_t converted, size_t rowsLeft);
    // "1:02:03" or "02:03".
    static std::string FormatDuration(double seconds);

private:
    void DrawBar();

    std::FILE* m_out;
    const bool m_terminal;
    const size_t m_rows;
    std::function<double()> m_now;
    const double m_start;
    std::mutex m_lock;
    size_t m_paced = 0;   // rows finished after their conversion started
    size_t m_running = 0, m_converted = 0, m_skipped = 0, m_failed = 0, m_cancelled = 0;
    std::set<size_t> m_started;
    bool m_barShown = false;
};

} // namespace batch
