#include "progress/TaskHandler.h"

#include <algorithm>

std::string GetTaskText(int taskId)
{
    switch (TaskKindOf(taskId)) {
    case TASK_CAPTURE:
        return "Capturing Slide Show...";
    case TASK_ENCODE_SOUND:
        return "Encoding sound...";
    case TASK_EMBED_MULTIMEDIA:
        return "Embedding multimedia...";
    case TASK_CREATE_DVD:
        return "Creating DVD Image";
    case TASK_BURN_DVD:
        return "Burning DVD Image";
    case TASK_MUX:
        return "Muxing audio and video...";
    default:
        return {};
    }
}

int CBatchWndMsgSender::Subscribe(platform::HWND hwnd)
{
    std::lock_guard lock(m_lock);
    if (!platform::IsWindow(hwnd))
        return 0;
    if (std::find(m_windows.begin(), m_windows.end(), hwnd) == m_windows.end())
        m_windows.push_back(hwnd);
    return 1;
}

void CBatchWndMsgSender::PostToAll(uint32_t message, uintptr_t wParam)
{
    std::lock_guard lock(m_lock);
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (!platform::IsWindow(*it)) {
            it = m_windows.erase(it);
            continue;
        }
        platform::PostMessage(*it, message, wParam, 0);
        ++it;
    }
}

size_t CBatchWndMsgSender::GetWindowCount() const
{
    std::lock_guard lock(m_lock);
    return m_windows.size();
}

void CTaskHandlerForWindows::EndTask(int failed)
{
    PostToAll(WM_TASK_END, static_cast<uintptr_t>(failed));
}

void CTaskHandlerForWindows::BeginTask(int taskId)
{
    PostToAll(WM_TASK_BEGIN, static_cast<uintptr_t>(taskId));
}

void CTaskHandlerForWindows::EndConversion(HRESULT hr)
{
    PostToAll(WM_TASK_END_CONVERSION, HResultToParam(hr));
}

CTaskHandlerForWindows& GetTaskHandlerForWindows()
{
    static CTaskHandlerForWindows handler;
    return handler;
}
