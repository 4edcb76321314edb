#pragma once
// Threads with message queues.
//
// Every thread has a queue of its own, created the first time the thread (or a
// poster) needs it. Threads are known process-wide by a ThreadId, so that any
// thread can post to another by id. CWinThread is a thread with a life cycle:
// start-up hook, message loop, exit hook, and an exit code that reads
// STILL_ACTIVE (259) until the thread has ended.
#include <cstdint>
#include <memory>

#include "platform/HResult.h"

namespace platform {

using ThreadId = uint32_t; // process-unique, never 0, never reused

struct Message {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

constexpr uint32_t INFINITE = 0xFFFFFFFF;

// Thread priorities (a nice value of -priority). Raising a priority needs the
// right to do so (CAP_SYS_NICE or an RLIMIT_NICE allowance); without it the
// thread keeps its priority.
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;

// Works on any thread, also on threads not created by CWinThread.
ThreadId GetCurrentThreadId();

// Posting to a thread id: false when no live thread has that id.
bool PostThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Asks the calling thread's loop to end: GetMessage hands out WM_QUIT (wParam =
// exit code) once every message posted before it has been taken.
void PostQuitMessage(int exitCode);

// Blocks on the calling thread's queue. False when the message taken is WM_QUIT
// (it is still stored in out).
bool GetMessage(Message& out);

// Non-blocking look at the calling thread's queue; WM_QUIT is reported like any
// other message (and consumed when remove is true).
bool PeekMessage(Message& out, bool remove);

// Waits until a message is waiting on the calling thread's queue or the time-out
// has passed. True when a message is waiting.
bool WaitMessage(uint32_t timeoutMs);

// Debugger-visible name of the calling thread (truncated to 15 bytes).
void SetThreadName(const char* name);

namespace detail {
struct ThreadControl;
}

// A thread with a message loop: start-up hook, loop with a message map, exit hook.
//
// Life cycle: CreateThread starts the system thread, suspended by default (it
// waits for ResumeThread before running any of the virtual operations). The
// thread runs InitInstance; when that returns true, Run (the message loop) until
// WM_QUIT; then always ExitInstance, whose result is the exit code. Unless
// m_bAutoDelete is set, the creator deletes the object after the thread ended.
class CWinThread {
public:
    CWinThread();
    // Never called by the thread itself unless m_bAutoDelete. Destroying an object
    // whose thread was never resumed lets that thread go without running any of
    // the hooks; destroying one whose thread still runs waits for the thread.
    virtual ~CWinThread();

    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // False when the thread could not be created (or already was).
    bool CreateThread(bool suspended = true);
    void ResumeThread();

    // Valid right after CreateThread; 0 before.
    ThreadId GetThreadId() const;

    bool PostThreadMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // May be called right after CreateThread (the thread takes the priority on
    // before its first hook). False when the thread was not created, has ended or
    // the system refused the priority.
    bool SetThreadPriority(int priority);

    // STILL_ACTIVE (259) while running (or suspended); false if never created.
    bool GetExitCodeThread(uint32_t& code) const;

    // True when the thread has ended (or was never created).
    bool Wait(uint32_t timeoutMs = INFINITE) const;

    // Passes a message to this thread's message map; used by the message pump of
    // threads that drain their queue outside Run. True when handled.
    bool DispatchThreadMessage(const Message& msg) { return OnThreadMessage(msg); }

    // The CWinThread object whose thread is the calling thread, or null (a thread
    // not created by CWinThread, or an auto-deleting one after its ExitInstance).
    static CWinThread* GetCurrent();

    // When true the thread deletes the object after ExitInstance.
    bool m_bAutoDelete = false;

protected:
    // False: the loop is skipped, ExitInstance still runs.
    virtual bool InitInstance();
    // Default: the message loop until WM_QUIT, dispatching through OnThreadMessage.
    // Returns the exit code carried by WM_QUIT.
    virtual int Run();
    // Its result is the thread's exit code (default 0).
    virtual int ExitInstance();
    // The message map; true when handled. Unhandled messages are dropped.
    virtual bool OnThreadMessage(const Message& msg);

private:
    static void ThreadMain(std::shared_ptr<detail::ThreadControl> control, CWinThread* self);

    std::shared_ptr<detail::ThreadControl> m_control;
};

} // namespace platform
