// The conversion's side of the office's virtual clock: makes the clock block
// and the control socket in a folder of its own, gives the environment that
// preloads the clock library into the office, runs the clock with the wall
// (free running, while the office starts and loads) or drives it (rendering),
// and waits until the office's main thread has nothing left to do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vclock {

struct ClockBlock;

class CVirtualClock {
public:
    // Where the office's monotonic clocks start, in every run: not the
    // machine's uptime. The office computes with its times as floating-point
    // seconds, whose last bits depend on how large the numbers are: the same
    // show rendered at an uptime just under 2048 s and just over it differed
    // in when its frames were drawn. From 2^20 s a render has 2^20 s (12
    // days) before the numbers grow a bit. The office's timed waits on these
    // clocks last their real time (the clock library moves their deadlines).
    static constexpr int64_t kMonotonicStartNs = (int64_t{1} << 20) * 1000000000LL;

    // Makes the block and the socket in `folder` (created; emptied first).
    // Free running from 0. Null with `error` on failure.
    static std::unique_ptr<CVirtualClock> Create(const std::string& folder, std::string& error);
    ~CVirtualClock();
    CVirtualClock(const CVirtualClock&) = delete;
    CVirtualClock& operator=(const CVirtualClock&) = delete;

    // The variables that load the library (`library`, a full path) into the
    // program named `program` and hand it this clock.
    std::vector<std::string> Environment(const std::string& library, const std::string& program) const;
    const std::string& Folder() const { return m_folder; }

    // Virtual nanoseconds since the clock's start.
    int64_t Now() const;
    bool Driven() const;
    // Stops the clock where it stands; from now on only AdvanceTo moves it.
    void Drive();
    // Lets the clock run with the wall again from where it stands.
    void FreeRun();
    // Sets the driven clock to `ns` (never back) and wakes the office to look.
    void AdvanceTo(int64_t ns);

    // Waits until the office's main thread has looked at the clock and its
    // events since this call and waits with nothing to do; `dueNs` is the
    // virtual time its next timer is due (kNever: none). TimedOut when that
    // did not happen within `timeoutMs` of real time (the office hangs or is
    // busy for that long); NoOffice when none connected in that time, or at
    // once when the one connected has gone.
    enum class Settled { Idle, TimedOut, NoOffice };
    Settled Settle(int timeoutMs, int64_t& dueNs);

    // Runs `call` (a call into the office, made from this thread) while
    // another thread keeps a driven clock going: the office's main thread may
    // hold a lock the call needs while it waits for a later instant (the
    // slide show sleeps to its next frame inside its own lock), and a clock
    // that stands still until the call returns would hold both up for good.
    // The clock moves on only to the end of such waits, and only up to
    // `aheadNs` past where it stood; beyond that the call waits as it would.
    // While the office waits in its event loop the clock stands (the call
    // lands at the instant it was made), unless the call is still not through
    // after a while. Free running, `call` just runs.
    void ServeDuring(const std::function<void()>& call, int64_t aheadNs);

    // Whether an office has connected; the process id of the last one.
    int OfficePid() const { return m_officePid; }
    // How often the office's main thread woke for a real event (a descriptor
    // that became ready) while it waited: a caller that compares the count
    // around something it did sees whether that woke the office.
    uint64_t Wakes() const { return m_wakes; }

private:
    CVirtualClock() = default;
    void Write(bool driven, int64_t value);
    void AcceptNew();
    void Ping();
    // Reads what arrived; true when something was read.
    bool ReadReports();

    std::string m_folder;
    ClockBlock* m_block = nullptr;
    int m_listen = -1;
    int m_office = -1;
    int m_officePid = 0;
    uint64_t m_generation = 0;
    // The office's last report.
    uint32_t m_lastKind = 0;
    uint64_t m_lastGeneration = 0;
    int64_t m_lastDue = 0;
    bool m_lastInLoop = false;  // the last idle report came from the event loop's wait
    uint64_t m_wakes = 0;
    bool m_lost = false;  // the office's connection closed, and no other came since
};

} // namespace vclock
