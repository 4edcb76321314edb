#pragma once
// Progress reporting: a stack of nested percentage ranges with a status line and
// the abort flag that the user interface sets on Cancel.
//
// Engine objects embed CProgressImpl, which carries a pointer to the receiver
// (CProgressHandler, implemented by the conversion window) and does nothing when
// no receiver is set.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StrFormat.h"

// One range of the progress stack, divided into steps: equal ones, or steps of
// given shares (a step that takes longer gets more of the bar). Its value is
// where the completed steps end, plus the part of the current step that is
// done; an undivided range stays at its start.
struct CProgressSubrangeInfo {
    double start = 0.0;
    double end = 100.0;
    uint32_t steps = 0;
    uint32_t current = 0;
    double within = 0.0;          // the part of step `current` that is done, 0..1
    std::vector<double> bounds;   // with shares: where each step starts, 0..1, and 1 at the back

    // Where step k starts, as a value of the range.
    double StepStart(uint32_t k) const
    {
        if (!steps)
            return start;
        const double at = bounds.size() == steps + 1u ? bounds[std::min(k, steps)]
                                                      : static_cast<double>(std::min(k, steps)) / steps;
        return start + (end - start) * at;
    }
    double Value() const
    {
        const double from = StepStart(current);
        return within > 0 && current < steps ? from + (StepStart(current + 1) - from) * within : from;
    }
};

// The bounds of steps with these shares (negative or non-finite shares count as
// none; when every share is none, the steps are equal).
std::vector<double> ProgressShareBounds(const std::vector<double>& shares);

class CProgressHandler {
public:
    CProgressHandler();
    virtual ~CProgressHandler() = default;

    CProgressHandler(const CProgressHandler&) = delete;
    CProgressHandler& operator=(const CProgressHandler&) = delete;

    // A receiver shows the percentage.
    virtual void OnProgress(double percent) = 0;
    // A receiver shows a status line.
    virtual void OnText(const std::string& text);
    // A receiver tells the user what the video of the presentation at this
    // index of the run's list lacks (the run goes on; the video is made). May
    // come from any engine thread.
    virtual void OnWarning(int presentationIndex, const std::string& text);

    // Computes the value of the innermost range and reports it when it lies in
    // 0..100 and moved by at least 0.01 points since the last report, or is at
    // (or very near) zero.
    void Update();

    // Called from the user-interface thread on Cancel.
    void SetAbort() { m_abort.exchange(1); }
    bool IsAborted() const { return m_abort.load() != 0; }

    double GetLastReported() const;
    size_t GetRangeDepth() const;

private:
    friend class CProgressImpl;

    // The range operations of CProgressImpl, done under the stack's lock; the
    // report itself is made outside it.
    void SetSteps(uint32_t steps);
    void SetStepShares(const std::vector<double>& shares);
    void SetStep(uint32_t step, double within);
    void PushSubrange();
    void PopSubrange();

    void UpdateLocked(std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_lock;
    double m_lastReported = 0.0;
    std::atomic<int32_t> m_abort{0};
    // Innermost range at the back; never empty (the outermost [0, 100] stays).
    std::vector<std::shared_ptr<CProgressSubrangeInfo>> m_ranges;
};

// Status lines are limited to this many characters (including the terminator of
// the original fixed buffer); longer texts are cut at a character boundary.
constexpr size_t kProgressTextBufferChars = 260;

// Cuts a UTF-8 text to at most maxChars - 1 characters without splitting a
// character.
std::string TruncateStatusText(std::string text, size_t maxChars = kProgressTextBufferChars);

// Mix-in of engine objects that report progress. All operations do nothing while
// no handler is set.
class CProgressImpl {
public:
    CProgressImpl() = default;
    explicit CProgressImpl(CProgressHandler* handler, bool enabled = true)
        : m_pProgressHandler(handler), m_enabled(enabled ? 1 : 0) {}

    void SetProgressHandler(CProgressHandler* handler, bool enabled = true)
    {
        m_pProgressHandler = handler;
        m_enabled = enabled ? 1 : 0;
    }
    CProgressHandler* GetProgressHandler() const { return m_pProgressHandler; }
    bool IsProgressEnabled() const { return m_enabled != 0; }

    // Divides the innermost range into n equal steps and starts at step 0. A
    // cancel that is already set stays set, so it cannot be lost between one
    // stage's last abort check and the next stage's start.
    void SetSteps(uint32_t n);
    // Divides the innermost range into one step per share, each as large as its
    // share of their sum, and starts at step 0 (as SetSteps).
    void SetStepShares(const std::vector<double>& shares);
    // Sets the number of completed steps of the innermost range and, with
    // within (0..1), how much of the next one is done.
    void SetStep(uint32_t k, double within = 0.0);
    // Pushes a range covering the next step of the innermost range (enabled only).
    void PushSubrange();
    // Pops the innermost range and advances its parent by one step (enabled only;
    // the outermost range is never removed).
    void PopSubrange();

    template <typename... Args>
    void SetText(std::string_view format, const Args&... args)
    {
        if (!m_pProgressHandler)
            return;
        if constexpr (sizeof...(Args) == 0)
            m_pProgressHandler->OnText(TruncateStatusText(StrFormat(format)));
        else
            m_pProgressHandler->OnText(TruncateStatusText(StrFormat(format, args...)));
    }

    // Passes a warning about the presentation at index on (also while
    // progress is disabled).
    void Warn(int presentationIndex, const std::string& text)
    {
        if (m_pProgressHandler)
            m_pProgressHandler->OnWarning(presentationIndex, text);
    }

    bool IsAborted() const { return m_pProgressHandler && m_pProgressHandler->IsAborted(); }

private:
    CProgressHandler* m_pProgressHandler = nullptr;
    int32_t m_enabled = 0;
};
