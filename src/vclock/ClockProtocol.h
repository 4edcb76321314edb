// What the virtual-clock library in the office and the conversion that drives
// it share: the environment that hands the clock over, the clock block both map
// (a small file), and the reports and pings on the control socket between them.
// Plain data only: the library includes this and nothing else of ours.
#pragma once

#include <atomic>
#include <cstdint>

namespace vclock {

// The folder holding the clock block and the control socket. Its presence is
// the handshake: without it (or with a block that is not ours) the library
// only passes every call through.
inline constexpr char kEnvFolder[] = "KORVANE_VCLOCK";
// The one program name (the process's own, as in /proc/self/comm) that may act
// on the clock; any other process that loads the library only passes through.
inline constexpr char kEnvProgram[] = "KORVANE_VCLOCK_PROGRAM";
inline constexpr char kBlockFile[] = "clock";
inline constexpr char kControlSocket[] = "control";

inline constexpr std::uint64_t kMagic = 0x314b434f4c43564bULL;  // "KVCLOCK1"
inline constexpr std::uint32_t kVersion = 3;
inline constexpr std::int64_t kNever = INT64_MAX;

// The free-running clock as both sides read it: whole milliseconds, so that
// what the office starts while the clock runs with the wall stands on whole
// milliseconds of the clock the rendering then drives, and a clock driven from
// the controller's reading goes on from the time the office last saw.
inline constexpr std::int64_t WholeMilliseconds(std::int64_t ns)
{
    return ns - ns % 1000000;
}

// The clocks the block serves, each from its own value at virtual time 0.
enum ClockBase : int { kRealtime = 0, kMonotonic, kMonotonicRaw, kBoottime, kClockBases };

// The clock block. The controller writes it under a sequence lock (odd while
// it writes); readers retry when the sequence changed under them.
// Driven: the virtual time is `value`. Free running: it is the real monotonic
// time minus `value`, so the clock goes on with the wall from where it stood.
// The controller's process (its id and start time) owns the block's folder: a
// folder whose owner is gone may be removed by a later controller.
struct ClockBlock {
    std::uint64_t magic;
    std::uint32_t version;
    std::atomic<std::uint32_t> sequence;
    std::atomic<std::uint32_t> driven;
    std::uint32_t ownerPid;
    std::atomic<std::int64_t> value;
    std::int64_t base[kClockBases];
    std::uint64_t ownerStart;  // clock ticks after boot, as /proc/PID/stat gives them
};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// Library to controller. Idle: the main thread waits for its next event with
// nothing to do before `dueNs` (kNever: nothing at all); busy: a real event
// woke it before that. `generation` is the last ping the library had read
// when it reported, `nowNs` the virtual time it saw. `eventLoop`: the wait is
// the event loop's, where the office holds none of its locks; any other wait
// (a sleep, a spin on the clock) may hold some.
enum ReportKind : std::uint32_t { kReportHello = 1, kReportIdle = 2, kReportBusy = 3 };
struct Report {
    std::uint32_t kind;
    std::uint32_t pid;
    std::uint64_t sequence;
    std::uint64_t generation;
    std::int64_t dueNs;
    std::int64_t nowNs;
    std::uint32_t eventLoop;
    std::uint32_t reserved;
};

// Controller to library: look at the clock and the events again, and report.
struct Ping {
    std::uint64_t generation;
};

} // namespace vclock
