/*
 * Tests CWinThread and per-thread message queues. An object owns one thread, which CreateThread
 * may start suspended until ResumeThread. The thread calls InitInstance, then Run only if init
 * succeeded, then ExitInstance, whose result becomes the exit code. Run is a loop that hands
 * messages to OnThreadMessage until a quit arrives. Plain threads also get an id and a queue,
 * reachable by PostThreadMessage and read with GetMessage, PeekMessage and WaitMessage. A quit is
 * handled after the messages already queued ahead of it.
 */
#include "platform/Thread.h"

#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Ids in the application range, so they cannot collide with WM_QUIT.
constexpr uint32_t MSG_A = WM_APP + 10;
constexpr uint32_t MSG_B = WM_APP + 11;
constexpr uint32_t MSG_STOP = WM_APP + 12; // handler posts the quit with wParam as code

// Records what the life-cycle hooks saw.
class RecordingThread : public CWinThread {
public:
    bool initResult = true;
    int exitResult = 0;
    std::atomic<bool>* initFlag = nullptr; // for hooks that run after the object is gone

    // Guards handled, which the worker appends to while the test thread copies it through Handled.
    std::mutex mutex;
    std::vector<Message> handled;
    std::atomic<bool> initRan{false};
    std::atomic<bool> exitRan{false};
    std::atomic<int> runResult{-1};
    // Written on the worker thread and read only after Wait has seen the thread end.
    ThreadId idSeenInside = 0;
    CWinThread* currentSeenInside = nullptr;

    std::vector<Message> Handled()
    {
        std::lock_guard lock(mutex);
        return handled;
    }

protected:
    bool InitInstance() override
    {
        idSeenInside = GetCurrentThreadId();
        currentSeenInside = CWinThread::GetCurrent();
        initRan = true;
        if (initFlag)
            *initFlag = true;
        return initResult;
    }
    // runResult stays -1 unless the base loop actually ran.
    int Run() override
    {
        runResult = CWinThread::Run();
        return runResult;
    }
    int ExitInstance() override
    {
        exitRan = true;
        return exitResult;
    }
    bool OnThreadMessage(const Message& msg) override
    {
        {
            std::lock_guard lock(mutex);
            handled.push_back(msg);
        }
        if (msg.message == MSG_STOP)
            PostQuitMessage(static_cast<int>(msg.wParam));
        return true;
    }
};

} // namespace

TEST(CWinThreadTest, SuspendedThreadQueuesMessagesAndRunsLifeCycleAfterResume)
{
    RecordingThread thread;
    thread.exitResult = 42;
    // The thread exists and has an id while suspended, so messages can be queued before any hook
    // runs.
    ASSERT_TRUE(thread.CreateThread(true));
    const ThreadId id = thread.GetThreadId();
    ASSERT_NE(id, 0u);

    // Posts before the resume are kept, but no hook runs yet.
    EXPECT_TRUE(PostThreadMessage(id, MSG_A, 1, -1));
    EXPECT_TRUE(thread.PostThreadMessage(MSG_B, 2, -2));
    // Wait(30) fails because the thread has not ended, and while suspended it has not even begun
    // InitInstance.
    EXPECT_FALSE(thread.Wait(30));
    EXPECT_FALSE(thread.initRan);
    uint32_t code = 0;
    ASSERT_TRUE(thread.GetExitCodeThread(code));
    EXPECT_EQ(code, STILL_ACTIVE);

    thread.ResumeThread();
    // Posted after A and B, so the loop handles A, B and then STOP, in that order.
    EXPECT_TRUE(thread.PostThreadMessage(MSG_STOP, 7, 0));
    ASSERT_TRUE(thread.Wait(5000));

    EXPECT_EQ(thread.idSeenInside, id);
    EXPECT_EQ(thread.currentSeenInside, &thread);
    // Run returns the quit code 7, but the thread's exit code is ExitInstance's 42.
    EXPECT_EQ(thread.runResult, 7);
    EXPECT_TRUE(thread.exitRan);
    ASSERT_TRUE(thread.GetExitCodeThread(code));
    EXPECT_EQ(code, 42u);

    auto handled = thread.Handled();
    ASSERT_EQ(handled.size(), 3u);
    EXPECT_EQ(handled[0].message, MSG_A);
    EXPECT_EQ(handled[0].wParam, 1u);
    EXPECT_EQ(handled[0].lParam, -1);
    EXPECT_EQ(handled[1].message, MSG_B);
    EXPECT_EQ(handled[1].lParam, -2);
    EXPECT_EQ(handled[2].message, MSG_STOP);

    // The id dies with the thread.
    EXPECT_FALSE(PostThreadMessage(id, MSG_A, 0, 0));
    // Once the thread has ended, posting fails both by id and through the object.
    EXPECT_FALSE(thread.PostThreadMessage(MSG_A, 0, 0));
}

TEST(CWinThreadTest, FailedInitInstanceSkipsLoopButRunsExitInstance)
{
    RecordingThread thread;
    thread.initResult = false;
    thread.exitResult = 3;
    ASSERT_TRUE(thread.CreateThread(false));
    ASSERT_TRUE(thread.Wait(5000));
    EXPECT_TRUE(thread.initRan);
    // Still -1, so Run was never called after InitInstance returned false.
    EXPECT_EQ(thread.runResult, -1);
    EXPECT_TRUE(thread.exitRan);
    uint32_t code = 0;
    ASSERT_TRUE(thread.GetExitCodeThread(code));
    EXPECT_EQ(code, 3u);
}

TEST(CWinThreadTest, QuitComesAfterEveryMessagePostedBeforeTheLoopGetsToIt)
{
    // The handler of the first message asks to quit and then posts another
    // message: that one is still handled, then the loop ends with the quit code.
    class SelfPostingThread : public RecordingThread {
    protected:
        bool OnThreadMessage(const Message& msg) override
        {
            RecordingThread::OnThreadMessage(msg);
            if (msg.message == MSG_A) {
                PostQuitMessage(9);
                platform::PostThreadMessage(GetCurrentThreadId(), MSG_B, 0, 0);
            }
            return true;
        }
    } thread;
    ASSERT_TRUE(thread.CreateThread());
    thread.PostThreadMessage(MSG_A, 0, 0);
    thread.ResumeThread();
    ASSERT_TRUE(thread.Wait(5000));
    auto handled = thread.Handled();
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[1].message, MSG_B);
    // MSG_B was handled second even though the quit came first, and the quit code 9 still ends the
    // loop.
    EXPECT_EQ(thread.runResult, 9);
}

TEST(CWinThreadTest, WaitTimesOutWhileRunningAndNeverCreatedThreadHasNoExitCode)
{
    RecordingThread never;
    uint32_t code = 0;
    EXPECT_FALSE(never.GetExitCodeThread(code));
    // A thread that was never created counts as finished, so Wait returns true at once and there
    // is no exit code.
    EXPECT_TRUE(never.Wait(0));
    EXPECT_EQ(never.GetThreadId(), 0u);
    EXPECT_FALSE(never.PostThreadMessage(MSG_A, 0, 0));

    RecordingThread running;
    ASSERT_TRUE(running.CreateThread(false));
    EXPECT_FALSE(running.CreateThread(false)); // one thread per object
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(running.Wait(50));
    // The 5 ms margin allows for clock slack; the point is that Wait really blocked for its
    // timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
    ASSERT_TRUE(running.GetExitCodeThread(code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // Posting WM_QUIT directly ends the loop just as PostQuitMessage does.
    running.PostThreadMessage(WM_QUIT, 0, 0);
    EXPECT_TRUE(running.Wait());
}

TEST(CWinThreadTest, PriorityIsInPlaceBeforeTheFirstHook)
{
    // Lowering needs no privilege, so the test holds for any user.
    class PriorityProbe : public CWinThread {
    public:
        int niceInInit = 99;

    protected:
        bool InitInstance() override
        {
            // The nice value of this one thread, read by its kernel thread id.
            niceInInit = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            return false;
        }
    } thread;
    EXPECT_FALSE(thread.SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL)); // no thread yet
    ASSERT_TRUE(thread.CreateThread(true));
    // The process's own nice value, to show that the change applies only to the worker.
    const int base = getpriority(PRIO_PROCESS, 0);
    EXPECT_TRUE(thread.SetThreadPriority(THREAD_PRIORITY_BELOW_NORMAL));
    thread.ResumeThread();
    ASSERT_TRUE(thread.Wait(5000));
    // BELOW_NORMAL is set while the thread is suspended and appears as nice 1 in InitInstance, so
    // it takes effect before the first hook.
    EXPECT_EQ(thread.niceInInit, 1);
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), base); // the caller's own priority is untouched
    EXPECT_FALSE(thread.SetThreadPriority(THREAD_PRIORITY_NORMAL)); // ended
}

TEST(CWinThreadTest, DestroyingNeverResumedThreadRunsNoHook)
{
    std::atomic<bool> initRan{false};
    {
        RecordingThread thread;
        thread.initFlag = &initRan;
        ASSERT_TRUE(thread.CreateThread(true));
        thread.PostThreadMessage(MSG_A, 0, 0);
    } // must neither hang nor leak the queue or the thread
    std::this_thread::sleep_for(20ms);
    // initFlag points outside the object, so the check still works after the object is destroyed;
    // the pause gives any stray hook time to run.
    EXPECT_FALSE(initRan);
}

TEST(CWinThreadTest, AutoDeleteThreadDeletesItsObjectAfterExitInstance)
{
    std::promise<void> deleted;
    std::atomic<bool> exitBeforeDelete{false};
    class SelfDeleting : public CWinThread {
    public:
        SelfDeleting(std::promise<void>& d, std::atomic<bool>& e) : m_deleted(d), m_exitBeforeDelete(e) {}
        ~SelfDeleting() override
        {
            // m_exitRan is true here only if ExitInstance ran before the object was deleted.
            m_exitBeforeDelete = m_exitRan;
            m_deleted.set_value();
        }

    protected:
        bool InitInstance() override
        {
            // Quitting from InitInstance makes the loop end on its first message.
            PostQuitMessage(0);
            return true;
        }
        int ExitInstance() override
        {
            m_exitRan = true;
            return 0;
        }

    private:
        std::promise<void>& m_deleted;
        std::atomic<bool>& m_exitBeforeDelete;
        bool m_exitRan = false;
    };
    auto* thread = new SelfDeleting(deleted, exitBeforeDelete);
    // With m_bAutoDelete set before the start, the thread deletes the object itself after
    // ExitInstance, and the test never deletes it.
    thread->m_bAutoDelete = true;
    ASSERT_TRUE(thread->CreateThread(false));
    ASSERT_EQ(deleted.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(exitBeforeDelete);
}

TEST(ThreadMessagesTest, PlainThreadsGetIdsAndQueuesOnDemand)
{
    const ThreadId mainId = GetCurrentThreadId();
    EXPECT_NE(mainId, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mainId);
    EXPECT_EQ(CWinThread::GetCurrent(), nullptr);
    // Id 0 never names a thread, so posting to it fails.
    EXPECT_FALSE(PostThreadMessage(0, MSG_A, 0, 0));

    std::promise<ThreadId> idPromise;
    std::vector<Message> received;
    ThreadId workerId = 0;
    std::thread worker([&] {
        idPromise.set_value(GetCurrentThreadId());
        Message msg;
        // GetMessage returns false for WM_QUIT but still fills msg, so the quit is recorded after
        // the loop.
        while (GetMessage(msg))
            received.push_back(msg);
        received.push_back(msg);
    });
    workerId = idPromise.get_future().get();
    EXPECT_NE(workerId, mainId);
    // The post succeeds once the worker has an id, even if it has not yet reached GetMessage.
    EXPECT_TRUE(PostThreadMessage(workerId, MSG_A, 5, 6));
    EXPECT_TRUE(PostThreadMessage(workerId, WM_QUIT, 11, 0));
    worker.join();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, MSG_A);
    EXPECT_EQ(received[1].message, WM_QUIT);
    EXPECT_EQ(received[1].wParam, 11u);
    // Gone with its thread, and never handed out again.
    EXPECT_FALSE(PostThreadMessage(workerId, MSG_A, 0, 0));
    // A new thread gets a new id, not the finished worker's.
    std::thread([&] { EXPECT_NE(GetCurrentThreadId(), workerId); }).join();
}

TEST(ThreadMessagesTest, PeekAndWaitOnTheCallingThread)
{
    std::thread([] {
        Message msg;
        // With an empty queue, Peek fails and WaitMessage(20) times out.
        EXPECT_FALSE(PeekMessage(msg, true));
        EXPECT_FALSE(WaitMessage(20));

        PostThreadMessage(GetCurrentThreadId(), MSG_A, 1, 0);
        PostQuitMessage(4);
        // A queued message makes WaitMessage(0) return true without waiting.
        EXPECT_TRUE(WaitMessage(0));
        // Peeking without removing leaves MSG_A first, so the removing peek returns it again.
        ASSERT_TRUE(PeekMessage(msg, false));
        EXPECT_EQ(msg.message, MSG_A);
        ASSERT_TRUE(PeekMessage(msg, true));
        EXPECT_EQ(msg.message, MSG_A);
        // The quit is a message too, and consumed when removed.
        ASSERT_TRUE(PeekMessage(msg, true));
        EXPECT_EQ(msg.message, WM_QUIT);
        EXPECT_EQ(msg.wParam, 4u);
        EXPECT_FALSE(PeekMessage(msg, true));
    }).join();
}

TEST(ThreadMessagesTest, ConcurrentPostersLoseNothingAndKeepTheirOrder)
{
    constexpr int kSenders = 4;
    constexpr int kPerSender = 2000;
    class Counting : public CWinThread {
    public:
        // The last wParam seen from each sender, indexed by the sender number carried in lParam.
        std::vector<uintptr_t> last = std::vector<uintptr_t>(kSenders, 0);
        int total = 0;
        bool ordered = true;

    protected:
        bool OnThreadMessage(const Message& msg) override
        {
            auto sender = static_cast<size_t>(msg.lParam);
            // Each sender posts 1, 2, 3 and so on, so every message must be exactly one above that
            // sender's previous one, however the senders interleave.
            ordered = ordered && msg.wParam == last[sender] + 1;
            last[sender] = msg.wParam;
            // The quit follows the 8000th message, so the loop ends only after every post has been
            // handled.
            if (++total == kSenders * kPerSender)
                PostQuitMessage(0);
            return true;
        }
    } thread;
    ASSERT_TRUE(thread.CreateThread(false));
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 1; i <= kPerSender; ++i)
                thread.PostThreadMessage(MSG_A, static_cast<uintptr_t>(i), s);
        });
    for (auto& t : senders)
        t.join();
    ASSERT_TRUE(thread.Wait(10000));
    EXPECT_EQ(thread.total, kSenders * kPerSender);
    EXPECT_TRUE(thread.ordered);
}

TEST(ThreadMessagesTest, ThreadNameIsCutToFifteenBytesAtACharacterBoundary)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"total_conversion", "total_conversio"},
        {"encoder", "encoder"},
        // "é" (2 bytes) would straddle byte 15: it is dropped whole.
        {"abcdefghijklmn\xC3\xA9", "abcdefghijklmn"},
    };
    for (const Case& c : cases) {
        std::thread([&] {
            // The name is cut to 15 bytes, the limit that pthread_getname_np reports, without
            // splitting a UTF-8 sequence: "total_conversion" has 16 bytes and loses its final "n".
            SetThreadName(c.name);
            char name[32] = {};
            pthread_getname_np(pthread_self(), name, sizeof(name));
            EXPECT_STREQ(name, c.expected);
        }).join();
    }
}
