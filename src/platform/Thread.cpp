#include "platform/Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace platform {

namespace detail {

struct MessageQueue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Message> messages;
    bool quitPending = false;
    int quitCode = 0;

    void Post(const Message& msg)
    {
        {
            std::lock_guard lock(mutex);
            messages.push_back(msg);
        }
        arrived.notify_all();
    }

    void PostQuit(int code)
    {
        {
            std::lock_guard lock(mutex);
            quitPending = true;
            quitCode = code;
        }
        arrived.notify_all();
    }

    bool HasMessageLocked() const { return !messages.empty() || quitPending; }

    // Takes (or, without remove, copies) the next message. Posted messages come
    // first; a quit asked for by PostQuitMessage comes when nothing else waits.
    void TakeLocked(Message& out, bool remove)
    {
        if (!messages.empty()) {
            out = messages.front();
            if (remove)
                messages.pop_front();
            return;
        }
        out = Message{WM_QUIT, static_cast<uintptr_t>(static_cast<intptr_t>(quitCode)), 0};
        if (remove)
            quitPending = false;
    }
};

struct ThreadControl {
    ThreadId id = 0;
    std::shared_ptr<MessageQueue> queue;
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool resumed = false;
    bool abandoned = false; // the object went away before the thread was resumed
    bool ended = false;
    uint32_t exitCode = STILL_ACTIVE;
    pid_t tid = 0; // the kernel's id of the thread, known as soon as it exists
};


} // namespace detail

namespace {

using detail::MessageQueue;

bool ApplyPriority(pid_t tid, int priority)
{
    return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -priority) == 0;
}

// The process-wide table of live threads. Never destroyed: threads may still be
// leaving while the process runs its static destructors.
struct ThreadRegistry {
    std::mutex mutex;
    std::unordered_map<ThreadId, std::shared_ptr<MessageQueue>> queues;
    std::atomic<ThreadId> nextId{1};

    ThreadId Add(std::shared_ptr<MessageQueue> queue)
    {
        ThreadId id = nextId.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(mutex);
        queues.emplace(id, std::move(queue));
        return id;
    }

    void Remove(ThreadId id)
    {
        std::lock_guard lock(mutex);
        queues.erase(id);
    }

    std::shared_ptr<MessageQueue> Find(ThreadId id)
    {
        std::lock_guard lock(mutex);
        auto it = queues.find(id);
        return it == queues.end() ? nullptr : it->second;
    }
};

ThreadRegistry& Registry()
{
    static ThreadRegistry* registry = new ThreadRegistry;
    return *registry;
}

// What the calling thread knows about itself. Threads that CWinThread did not
// create get an id and a queue the first time they need one; both go away with
// the thread.
struct CurrentThread {
    ThreadId id = 0;
    std::shared_ptr<MessageQueue> queue;
    CWinThread* winThread = nullptr;
    bool ownsRegistration = false;

    ~CurrentThread()
    {
        if (ownsRegistration)
            Registry().Remove(id);
    }
};

thread_local CurrentThread t_current;

MessageQueue& CurrentQueue()
{
    if (!t_current.queue) {
        t_current.queue = std::make_shared<MessageQueue>();
        t_current.id = Registry().Add(t_current.queue);
        t_current.ownsRegistration = true;
    }
    return *t_current.queue;
}

} // namespace

ThreadId GetCurrentThreadId()
{
    CurrentQueue();
    return t_current.id;
}

bool PostThreadMessage(ThreadId thread, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (thread == 0)
        return false;
    std::shared_ptr<MessageQueue> queue = Registry().Find(thread);
    if (!queue)
        return false;
    queue->Post(Message{message, wParam, lParam});
    return true;
}

void PostQuitMessage(int exitCode)
{
    CurrentQueue().PostQuit(exitCode);
}

bool GetMessage(Message& out)
{
    MessageQueue& queue = CurrentQueue();
    std::unique_lock lock(queue.mutex);
    queue.arrived.wait(lock, [&] { return queue.HasMessageLocked(); });
    queue.TakeLocked(out, true);
    return out.message != WM_QUIT;
}

bool PeekMessage(Message& out, bool remove)
{
    MessageQueue& queue = CurrentQueue();
    std::lock_guard lock(queue.mutex);
    if (!queue.HasMessageLocked())
        return false;
    queue.TakeLocked(out, remove);
    return true;
}

bool WaitMessage(uint32_t timeoutMs)
{
    MessageQueue& queue = CurrentQueue();
    std::unique_lock lock(queue.mutex);
    auto ready = [&] { return queue.HasMessageLocked(); };
    if (timeoutMs == INFINITE) {
        queue.arrived.wait(lock, ready);
        return true;
    }
    return queue.arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

void SetThreadName(const char* name)
{
    if (!name)
        return;
    // The kernel keeps 15 bytes; cut at a character boundary so the name stays valid UTF-8.
    char buffer[16];
    size_t len = strnlen(name, sizeof(buffer) - 1);
    if (name[len] != '\0')
        while (len > 0 && (static_cast<unsigned char>(name[len]) & 0xC0) == 0x80)
            --len;
    std::memcpy(buffer, name, len);
    buffer[len] = '\0';
    pthread_setname_np(pthread_self(), buffer);
}

// ---------------------------------------------------------------------------
// CWinThread

CWinThread::CWinThread() = default;

CWinThread::~CWinThread()
{
    if (!m_control)
        return;
    detail::ThreadControl& control = *m_control;
    if (t_current.id == control.id) {
        // Auto-delete: the thread deletes its own object and leaves on its own.
        control.thread.detach();
        return;
    }
    {
        std::lock_guard lock(control.mutex);
        if (!control.resumed)
            control.abandoned = true;
    }
    control.changed.notify_all();
    if (control.thread.joinable())
        control.thread.join();
}

bool CWinThread::CreateThread(bool suspended)
{
    if (m_control)
        return false;
    auto control = std::make_shared<detail::ThreadControl>();
    control->queue = std::make_shared<MessageQueue>();
    control->id = Registry().Add(control->queue);
    try {
        control->thread = std::thread(&CWinThread::ThreadMain, control, this);
    } catch (const std::system_error&) {
        Registry().Remove(control->id);
        return false;
    }
    m_control = std::move(control);
    // The new thread waits for this even when not created suspended, so that it
    // never sees the object before the handle is stored.
    if (!suspended)
        ResumeThread();
    return true;
}

void CWinThread::ResumeThread()
{
    // Once resumed, an auto-deleting thread may end and delete this object at any
    // moment: from here on only a reference of our own to the control block is used.
    std::shared_ptr<detail::ThreadControl> control = m_control;
    if (!control)
        return;
    {
        std::lock_guard lock(control->mutex);
        control->resumed = true;
    }
    control->changed.notify_all();
}

ThreadId CWinThread::GetThreadId() const
{
    return m_control ? m_control->id : 0;
}

bool CWinThread::PostThreadMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return m_control && platform::PostThreadMessage(m_control->id, message, wParam, lParam);
}

bool CWinThread::SetThreadPriority(int priority)
{
    if (!m_control)
        return false;
    detail::ThreadControl& control = *m_control;
    std::unique_lock lock(control.mutex);
    // The thread records its id first thing, suspended or not.
    control.changed.wait(lock, [&] { return control.tid != 0 || control.ended; });
    if (control.ended)
        return false;
    return ApplyPriority(control.tid, priority);
}

bool CWinThread::GetExitCodeThread(uint32_t& code) const
{
    if (!m_control)
        return false;
    std::lock_guard lock(m_control->mutex);
    code = m_control->ended ? m_control->exitCode : STILL_ACTIVE;
    return true;
}

bool CWinThread::Wait(uint32_t timeoutMs) const
{
    if (!m_control)
        return true;
    detail::ThreadControl& control = *m_control;
    std::unique_lock lock(control.mutex);
    auto ended = [&] { return control.ended; };
    if (timeoutMs == INFINITE) {
        control.changed.wait(lock, ended);
        return true;
    }
    return control.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
}

CWinThread* CWinThread::GetCurrent()
{
    return t_current.winThread;
}

bool CWinThread::InitInstance()
{
    return true;
}

int CWinThread::Run()
{
    Message msg;
    while (GetMessage(msg))
        OnThreadMessage(msg);
    return static_cast<int>(static_cast<intptr_t>(msg.wParam));
}

int CWinThread::ExitInstance()
{
    return 0;
}

bool CWinThread::OnThreadMessage(const Message&)
{
    return false;
}

void CWinThread::ThreadMain(std::shared_ptr<detail::ThreadControl> control, CWinThread* self)
{
    t_current.id = control->id;
    t_current.queue = control->queue;
    t_current.winThread = self;
    t_current.ownsRegistration = false;

    bool run;
    {
        std::unique_lock lock(control->mutex);
        control->tid = gettid();
        control->changed.notify_all();
        control->changed.wait(lock, [&] { return control->resumed || control->abandoned; });
        run = !control->abandoned;
    }

    uint32_t exitCode = 0;
    if (run) {
        if (self->InitInstance())
            self->Run();
        exitCode = static_cast<uint32_t>(self->ExitInstance());
        if (self->m_bAutoDelete) {
            t_current.winThread = nullptr;
            delete self;
        }
    }

    // From here on the object may be gone; only the shared control block is used.
    Registry().Remove(control->id);
    t_current.winThread = nullptr;
    t_current.queue.reset();
    t_current.id = 0;
    {
        std::lock_guard lock(control->mutex);
        control->exitCode = exitCode;
        control->ended = true;
    }
    control->changed.notify_all();
}

} // namespace platform
