// Started by the virtual-clock tests with the clock library preloaded: reads
// each clock the office reads, or waits on its main thread (or another
// thread) the way the office's event loop does, and prints what it saw, one
// "name value" line each.
//   vclock_probe clocks              every clock, in nanoseconds (time: seconds)
//   vclock_probe wait KIND MS        a wait on standard input with a time out of
//                                    MS on the main thread; KIND: select (as
//                                    the office's event loop: again after
//                                    each time out until MS have passed, each
//                                    wait at least 10 ms), pselect, poll,
//                                    ppoll; or a sleep of MS:
//                                    sleep_for, usleep, clock_nanosleep (absolute);
//                                    or spin: read the clock until MS have passed;
//                                    prints "timeout" or "ready"
//   vclock_probe thread-wait MS      the same wait (poll) on a second thread
//   vclock_probe timed-wait KIND MS  a timed wait of MS with a deadline on a
//                                    clock, on a second thread: KIND
//                                    condition_variable (steady clock),
//                                    cond_timedwait (real-time clock),
//                                    sem_timedwait, clock_nanosleep (monotonic)
//   vclock_probe serve LOCKED DELAY  as the office serves a call from another
//                                    thread: the main thread takes the show's
//                                    lock, sleeps LOCKED ms inside it, and
//                                    then waits in its event loop (a timer
//                                    every 100 ms) for ever; a second thread,
//                                    at a line on standard input, waits DELAY
//                                    ms of real time, takes the lock, prints
//                                    "served" and ends the probe
//   vclock_probe env                 the variables that load the library
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/BrokenPipe.h"

namespace {

long long Clock(clockid_t id)
{
    struct timespec ts;
    clock_gettime(id, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

long long RealMs()
{
    // The probe's own wall time for its report; read by a raw system call, so
    // that the library does not serve it.
    struct timespec ts;
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000LL + ts.tv_nsec / 1000000;
}

// `ms` from now on `clock`, as a deadline.
struct timespec DeadlineIn(clockid_t clock, int ms)
{
    struct timespec until;
    clock_gettime(clock, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    return until;
}

int Wait(const std::string& kind, int ms)
{
    if (kind == "sleep_for") {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return 0;
    }
    if (kind == "spin") {
        // Reads the clock until the time has passed, as the slide show waits
        // the last milliseconds to a frame.
        const long long until = Clock(CLOCK_MONOTONIC) + ms * 1000000LL;
        while (Clock(CLOCK_MONOTONIC) < until) {
        }
        return 0;
    }
    if (kind == "usleep")
        return usleep(static_cast<useconds_t>(ms) * 1000u);
    if (kind == "clock_nanosleep") {
        const struct timespec until = DeadlineIn(CLOCK_MONOTONIC, ms);
        return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    }
    if (kind == "select") {
        // As the office's X11 event loop waits for its next timer: a select
        // with the time left (at least 10 ms), then again until it is due.
        const long long until = Clock(CLOCK_MONOTONIC) + ms * 1000000LL;
        for (;;) {
            const long long left = std::max(until - Clock(CLOCK_MONOTONIC), 10000000LL);
            if (Clock(CLOCK_MONOTONIC) >= until)
                return 0;
            fd_set read;
            FD_ZERO(&read);
            FD_SET(0, &read);
            struct timeval tv{static_cast<time_t>(left / 1000000000LL),
                              static_cast<suseconds_t>(left % 1000000000LL / 1000)};
            const int result = select(1, &read, nullptr, nullptr, &tv);
            if (result != 0)
                return result;
        }
    }
    if (kind == "pselect") {
        fd_set read;
        FD_ZERO(&read);
        FD_SET(0, &read);
        struct timespec ts{ms / 1000, (ms % 1000) * 1000000L};
        return pselect(1, &read, nullptr, nullptr, &ts, nullptr);
    }
    struct pollfd fd{0, POLLIN, 0};
    if (kind == "poll")
        return poll(&fd, 1, ms);
    struct timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    return ppoll(&fd, 1, &ts, nullptr);
}

void Report(const char* what, int result, long long begunMs, long long begunNs)
{
    std::printf("%s %s real_ms %lld virtual_ms %lld\n", what, result > 0 ? "ready" : result == 0 ? "timeout" : "error",
                RealMs() - begunMs, (Clock(CLOCK_MONOTONIC) - begunNs) / 1000000LL);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "clocks") {
        std::printf("realtime %lld\n", Clock(CLOCK_REALTIME));
        std::printf("realtime_coarse %lld\n", Clock(CLOCK_REALTIME_COARSE));
        std::printf("monotonic %lld\n", Clock(CLOCK_MONOTONIC));
        std::printf("monotonic_raw %lld\n", Clock(CLOCK_MONOTONIC_RAW));
        std::printf("monotonic_coarse %lld\n", Clock(CLOCK_MONOTONIC_COARSE));
        std::printf("boottime %lld\n", Clock(CLOCK_BOOTTIME));
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        std::printf("gettimeofday %lld\n", (static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec) * 1000LL);
        std::printf("time %lld\n", static_cast<long long>(time(nullptr)));
        std::printf("steady_clock %lld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count()));
        std::printf("system_clock %lld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count()));
        long long other = 0;
        std::thread([&] { other = Clock(CLOCK_MONOTONIC); }).join();
        std::printf("thread_monotonic %lld\n", other);
        std::printf("real_monotonic %lld\n", RealMs() * 1000000LL);
        return 0;
    }
    if (command == "wait" && argc == 4) {
        long long begunMs = RealMs();
        long long begunNs = Clock(CLOCK_MONOTONIC);
        int result = Wait(argv[2], std::atoi(argv[3]));
        Report("main", result, begunMs, begunNs);
        return 0;
    }
    if (command == "thread-wait" && argc == 3) {
        int ms = std::atoi(argv[2]);
        std::thread([ms] {
            long long begunMs = RealMs();
            long long begunNs = Clock(CLOCK_MONOTONIC);
            struct pollfd fd{0, POLLIN, 0};
            Report("thread", poll(&fd, 1, ms), begunMs, begunNs);
        }).join();
        return 0;
    }
    if (command == "timed-wait" && argc == 4) {
        const std::string kind = argv[2];
        const int ms = std::atoi(argv[3]);
        std::thread([&] {
            const long long begunMs = RealMs();
            const long long begunNs = Clock(CLOCK_MONOTONIC);
            if (kind == "condition_variable") {
                std::mutex mutex;
                std::condition_variable never;
                std::unique_lock<std::mutex> lock(mutex);
                never.wait_for(lock, std::chrono::milliseconds(ms));
            } else if (kind == "cond_timedwait") {
                pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
                pthread_cond_t never = PTHREAD_COND_INITIALIZER;
                const struct timespec until = DeadlineIn(CLOCK_REALTIME, ms);
                pthread_mutex_lock(&mutex);
                pthread_cond_timedwait(&never, &mutex, &until);
                pthread_mutex_unlock(&mutex);
            } else if (kind == "sem_timedwait") {
                sem_t never;
                sem_init(&never, 0, 0);
                const struct timespec until = DeadlineIn(CLOCK_REALTIME, ms);
                sem_timedwait(&never, &until);
            } else {
                const struct timespec until = DeadlineIn(CLOCK_MONOTONIC, ms);
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
            }
            Report("thread", 0, begunMs, begunNs);
        }).join();
        return 0;
    }
    if (command == "serve" && argc == 4) {
        const int locked = std::atoi(argv[2]);
        const int delay = std::atoi(argv[3]);
        const long long begunNs = Clock(CLOCK_MONOTONIC);
        std::mutex show;
        show.lock();
        std::thread call([&] {
            char line = 0;
            if (read(0, &line, 1) != 1)
                std::_Exit(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            const long long begunMs = RealMs();
            std::lock_guard<std::mutex> hold(show);
            Report("served", 0, begunMs, begunNs);
            std::_Exit(0);
        });
        call.detach();
        if (locked > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(locked));
        show.unlock();
        int never[2];
        if (pipe(never) != 0)
            return 1;
        for (;;) {
            fd_set read;
            FD_ZERO(&read);
            FD_SET(never[0], &read);
            struct timeval tv{0, 100000};
            select(never[0] + 1, &read, nullptr, nullptr, &tv);
        }
    }
    if (command == "env") {
        for (const char* name : {"LD_PRELOAD", "KORVANE_VCLOCK", "KORVANE_VCLOCK_PROGRAM"}) {
            const char* value = std::getenv(name);
            std::printf("%s %s\n", name, value ? value : "-");
        }
        return 0;
    }
    std::fprintf(stderr, "usage: vclock_probe clocks | wait KIND MS | thread-wait MS | timed-wait KIND MS | "
                         "serve LOCKED DELAY | env\n");
    return 2;
}
