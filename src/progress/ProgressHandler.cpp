#include "progress/ProgressHandler.h"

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

void CProgressHandler::SetSteps(uint32_t steps)
{
    std::unique_lock lock(m_lock);
    m_ranges.back()->steps = steps;
    m_ranges.back()->current = 0;
    UpdateLocked(lock);
}

void CProgressHandler::SetStep(uint32_t step)
{
    std::unique_lock lock(m_lock);
    m_ranges.back()->current = step;
    UpdateLocked(lock);
}

void CProgressHandler::PushSubrange()
{
    std::lock_guard lock(m_lock);
    const CProgressSubrangeInfo& top = *m_ranges.back();
    const double step = top.Step();
    auto range = std::make_shared<CProgressSubrangeInfo>();
    range->start = top.start + step * top.current;
    range->end = range->start + step;
    m_ranges.push_back(std::move(range));
}

void CProgressHandler::PopSubrange()
{
    std::unique_lock lock(m_lock);
    if (m_ranges.size() < 2)
        return;
    m_ranges.pop_back();
    m_ranges.back()->current += 1;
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

void CProgressImpl::SetStep(uint32_t k)
{
    if (m_pProgressHandler)
        m_pProgressHandler->SetStep(k);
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
