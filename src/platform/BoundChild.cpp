// Starts child programs from one long-lived thread with a parent-death signal
// (SpawnChild with deathSignal; see BoundChild.h).
#include "platform/BoundChild.h"

#include <signal.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/ChildSpawn.h"
#include "platform/StrFormat.h"

namespace platform {

namespace {

// Runs jobs on its own thread, which never ends: children it starts die only
// with the process.
class CSpawnerThread {
public:
    static CSpawnerThread& Get()
    {
        // Never destroyed: the thread must outlive every child, exit included.
        static CSpawnerThread* spawner = new CSpawnerThread;
        return *spawner;
    }

    void Run(const std::function<void()>& job)
    {
        if (std::this_thread::get_id() == m_id) {
            job();
            return;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        bool done = false;
        m_jobs.push_back([&] {
            job();
            std::lock_guard<std::mutex> doneLock(m_mutex);
            done = true;
            m_doneCv.notify_all();
        });
        m_cv.notify_all();
        m_doneCv.wait(lock, [&] { return done; });
    }

private:
    CSpawnerThread()
    {
        std::thread thread([this] { Loop(); });
        m_id = thread.get_id();
        thread.detach();
    }

    void Loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait(lock, [&] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_doneCv;
    std::deque<std::function<void()>> m_jobs;
    std::thread::id m_id;
};

} // namespace

pid_t SpawnBoundChild(const BoundChildSpec& spec, std::string& error)
{
    ChildSpec child;
    child.program = spec.program;
    child.args = spec.args;
    child.env = spec.env;
    child.outputPath = spec.outputPath;
    child.passFd = spec.passFd;
    child.passAs = spec.passAs;
    child.group = spec.ownGroup ? ChildSpec::Group::Own : ChildSpec::Group::Ours;
    child.deathSignal = SIGKILL;

    pid_t pid = -1;
    int failure = 0;
    CSpawnerThread::Get().Run([&] { pid = SpawnChild(child, failure); });
    if (pid < 0)
        error = StrFormat("cannot start %s: %s", spec.program, std::strerror(failure ? failure : ECHILD));
    return pid;
}

} // namespace platform
