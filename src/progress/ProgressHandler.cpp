#include "progress/ProgressHandler.h"

#include <cmath>

CProgressHandler::CProgressHandler()
{
    m_ranges.push_back(std::make_shared<CProgressSubrangeInfo>());
}

void CProgressHandler::OnText(const std::string&) {}

void CProgressHandler::OnWarning(int, const std::string&) {}

void CProgressHandler::Update()
{
    std::unique_lock lock(m_lock);
    UpdateLocked(lock);
}

void CProgressHandler::UpdateLocked(std::unique_lock<std::mutex>& lock)
{
    const double v = m_ranges.back()->Value();
    if (!(v >= 0.0 && v <= 100.0))
        return;
    const double delta = v - m_lastReported;
    if (delta * delta < 0.0001 && v > 0.001)
        return;
    m_lastReported = v;
    lock.unlock();
    OnProgress(v);
}

double CProgressHandler::GetLastReported() const
{
    std::lock_guard lock(m_lock);
    return m_lastReported;
}

size_t CProgressHandler::GetRangeDepth() const
{
    std::lock_guard lock(m_lock);
    return m_ranges.size();
}

std::vector<double> ProgressShareBounds(const std::vector<double>& shares)
{
    auto share = [](double s) { return std::isfinite(s) && s > 0 ? s : 0.0; };
    double total = 0;
    for (double s : shares)
        total += share(s);
    std::vector<double> bounds(shares.size() + 1, 0.0);
    double sum = 0;
    for (size_t i = 0; i < shares.size(); ++i) {
        sum += total > 0 ? share(shares[i]) : 1.0;
        bounds[i + 1] = total > 0 ? sum / total : sum / static_cast<double>(shares.size());
    }
    if (!shares.empty())
        bounds.back() = 1.0;
    return bounds;
}

void CProgressHandler::SetSteps(uint32_t steps)
{
    std::unique_lock lock(m_lock);
    CProgressSubrangeInfo& top = *m_ranges.back();
    top.steps = steps;
    top.current = 0;
    top.within = 0;
    top.bounds.clear();
    UpdateLocked(lock);
}

void CProgressHandler::SetStepShares(const std::vector<double>& shares)
{
    std::unique_lock lock(m_lock);
    CProgressSubrangeInfo& top = *m_ranges.back();
    top.steps = static_cast<uint32_t>(shares.size());
    top.current = 0;
    top.within = 0;
    top.bounds = ProgressShareBounds(shares);
    UpdateLocked(lock);
}

void CProgressHandler::SetStep(uint32_t step, double within)
{
    std::unique_lock lock(m_lock);
    CProgressSubrangeInfo& top = *m_ranges.back();
    top.current = step;
    top.within = std::isfinite(within) ? std::clamp(within, 0.0, 1.0) : 0.0;
    UpdateLocked(lock);
}

void CProgressHandler::PushSubrange()
{
    std::lock_guard lock(m_lock);
    const CProgressSubrangeInfo& top = *m_ranges.back();
    auto range = std::make_shared<CProgressSubrangeInfo>();
    range->start = top.StepStart(top.current);
    range->end = top.steps ? top.StepStart(top.current + 1) : range->start;
    m_ranges.push_back(std::move(range));
}

void CProgressHandler::PopSubrange()
{
    std::unique_lock lock(m_lock);
    if (m_ranges.size() < 2)
        return;
    m_ranges.pop_back();
    m_ranges.back()->current += 1;
    m_ranges.back()->within = 0;
    UpdateLocked(lock);
}

std::string TruncateStatusText(std::string text, size_t maxChars)
{
    const size_t limit = maxChars ? maxChars - 1 : 0;
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Count lead bytes only; continuation bytes belong to the character before.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == limit) {
                text.resize(i);
                break;
            }
            ++chars;
        }
    }
    return text;
}

void CProgressImpl::SetSteps(uint32_t n)
{
    if (m_pProgressHandler)
        m_pProgressHandler->SetSteps(n);
}

void CProgressImpl::SetStepShares(const std::vector<double>& shares)
{
    if (m_pProgressHandler)
        m_pProgressHandler->SetStepShares(shares);
}

void CProgressImpl::SetStep(uint32_t k, double within)
{
    if (m_pProgressHandler)
        m_pProgressHandler->SetStep(k, within);
}

void CProgressImpl::PushSubrange()
{
    if (m_pProgressHandler && m_enabled)
        m_pProgressHandler->PushSubrange();
}

void CProgressImpl::PopSubrange()
{
    if (m_pProgressHandler && m_enabled)
        m_pProgressHandler->PopSubrange();
}
