#pragma once
// Step reports of a conversion run: a step begins, the current step ends (done or
// failed), the run ends with a result. Engine objects embed CTaskImpl; the one
// process-wide CTaskHandlerForWindows turns the reports into messages posted to
// every subscribed window.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HResult.h"
#include "platform/MessageTarget.h"

// Task id = (kind << 16) | presentation index; the DVD kinds carry index 0.
constexpr int TASK_CAPTURE = 1 << 16;
constexpr int TASK_ENCODE_SOUND = 2 << 16;
constexpr int TASK_EMBED_MULTIMEDIA = 3 << 16;
constexpr int TASK_CREATE_DVD = 5 << 16;
constexpr int TASK_BURN_DVD = 6 << 16;
constexpr int TASK_MUX = 7 << 16;

// The HRESULT carried in a message parameter (its 32-bit pattern), and back.
constexpr uintptr_t HResultToParam(HRESULT hr) { return static_cast<uint32_t>(hr); }
constexpr HRESULT HResultFromParam(uintptr_t param) { return static_cast<HRESULT>(static_cast<uint32_t>(param)); }

constexpr int TaskKindOf(int taskId) { return taskId & ~0xFFFF; }
constexpr int TaskIndexOf(int taskId) { return taskId & 0xFFFF; }

// What the task list shows for a task id; empty for an unknown kind.
std::string GetTaskText(int taskId);

class CTaskHandler {
public:
    virtual ~CTaskHandler() = default;
    // The step that began last has ended; failed is 0 (done) or 1 (failed).
    virtual void EndTask(int failed) = 0;
    virtual void BeginTask(int taskId) = 0;
    // The run has ended with this result.
    virtual void EndConversion(HRESULT hr) = 0;
};

// Mix-in of engine objects that report steps; does nothing without a handler.
class CTaskImpl {
public:
    CTaskImpl() = default;
    explicit CTaskImpl(CTaskHandler* handler) : m_pTaskHandler(handler) {}

    void SetTaskHandler(CTaskHandler* handler) { m_pTaskHandler = handler; }
    CTaskHandler* GetTaskHandler() const { return m_pTaskHandler; }

    void EndTask(int failed)
    {
        if (m_pTaskHandler)
            m_pTaskHandler->EndTask(failed);
    }
    void BeginTask(int taskId)
    {
        if (m_pTaskHandler)
            m_pTaskHandler->BeginTask(taskId);
    }
    void EndConversion(HRESULT hr)
    {
        if (m_pTaskHandler)
            m_pTaskHandler->EndConversion(hr);
    }

private:
    CTaskHandler* m_pTaskHandler = nullptr;
};

// A list of windows (no duplicates) that receive the same posted messages.
// There is no unsubscribe: a destroyed window drops out at the next post.
class CBatchWndMsgSender {
public:
    // 0 when the handle is not a live window; otherwise 1, with the handle in the
    // list (appended unless already present).
    int Subscribe(platform::HWND hwnd);
    // Posts (message, wParam, 0) to every live window in list order and drops
    // the handles that are no longer windows.
    void PostToAll(uint32_t message, uintptr_t wParam);

    size_t GetWindowCount() const;

private:
    mutable std::mutex m_lock;
    std::vector<platform::HWND> m_windows;
};

class CTaskHandlerForWindows : public CTaskHandler, public CBatchWndMsgSender {
public:
    void EndTask(int failed) override;
    void BeginTask(int taskId) override;
    void EndConversion(HRESULT hr) override;
};

// The one process-wide task handler, constructed at first use.
CTaskHandlerForWindows& GetTaskHandlerForWindows();
