// The virtual-clock library (libkorvane-vclock.so), preloaded into the private
// office only. It serves the office's clocks (clock_gettime for the real-time,
// monotonic and boot clocks, gettimeofday, time) from the clock block the
// conversion drives, and gates the main thread's event waits: when select,
// pselect, poll or ppoll on the main thread would block with nothing ready, it
// reports "idle, next due at T" on the control socket and waits until a real
// descriptor is ready (returns it) or the clock has reached T (returns a time
// out). A sleep of the main thread (nanosleep, clock_nanosleep, usleep: the
// slide show paces its frames with one) is such a wait without descriptors,
// and so is a main thread that reads a standing clock over and over (the
// slide show waits the last milliseconds to a frame's time that way): after
// kSpinReads reads of the same time it waits for kSpinStepNs. Such a wait
// keeps the locks the thread holds, as a real one does.
// The event loop's own wait (select) also ends at each ping of the driven
// clock and lasts a millisecond at a time where the loop waits its least
// 10 ms, and Xlib's XPending on the main thread sees only the events already
// read: what the office does at an instant of the show's clock does not
// depend on its timers' phases from before the show or on the machine's speed.
// Other threads see the virtual clocks but wait and sleep in real time; a
// timed wait with a deadline on a served clock (a condition variable, a
// semaphore, an absolute sleep) lasts as long as the deadline is away on that
// clock: the served clocks are not the kernel's.
//
// With KORVANE_VCLOCK_TRACE naming a file, each wait of the main thread on a
// driven clock is written to it as a line (the virtual time, the wait's kind
// and deadline, how it ended, the clock reads since the last wait): two
// renders that should be the same are compared line by line.
// It acts only in the process named by KORVANE_VCLOCK_PROGRAM with a valid
// block in the folder KORVANE_VCLOCK; it takes both variables and its own
// LD_PRELOAD entry out of the environment at start, so that nothing the office
// starts loads it again. Everywhere else every call passes straight through.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vclock/ClockProtocol.h"

namespace {

using ClockGetTime = int (*)(clockid_t, struct timespec*);
using GetTimeOfDay = int (*)(struct timeval*, void*);
using Select = int (*)(int, fd_set*, fd_set*, fd_set*, struct timeval*);
using PSelect = int (*)(int, fd_set*, fd_set*, fd_set*, const struct timespec*, const sigset_t*);
using Poll = int (*)(struct pollfd*, nfds_t, int);
using PPoll = int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
using NanoSleep = int (*)(const struct timespec*, struct timespec*);
using ClockNanoSleep = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
using USleep = int (*)(useconds_t);

template <typename F>
F Next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// The real functions; looked up at the first call, since clocks may be read
// before this library's constructor has run.
int RealClock(clockid_t id, struct timespec* ts)
{
    static ClockGetTime real = Next<ClockGetTime>("clock_gettime");
    if (real)
        return real(id, ts);
    return static_cast<int>(::syscall(SYS_clock_gettime, id, ts));
}

int RealPoll(struct pollfd* fds, nfds_t n, int timeoutMs)
{
    static Poll real = Next<Poll>("poll");
    return real ? real(fds, n, timeoutMs) : static_cast<int>(::syscall(SYS_poll, fds, n, timeoutMs));
}

int RealPPoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask)
{
    static PPoll real = Next<PPoll>("ppoll");
    return real(fds, n, timeout, mask);
}

int RealSelect(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* timeout)
{
    static Select real = Next<Select>("select");
    return real(n, r, w, e, timeout);
}

int RealPSelect(int n, fd_set* r, fd_set* w, fd_set* e, const struct timespec* timeout, const sigset_t* mask)
{
    static PSelect real = Next<PSelect>("pselect");
    return real(n, r, w, e, timeout, mask);
}

int RealNanoSleep(const struct timespec* request, struct timespec* remaining)
{
    static NanoSleep real = Next<NanoSleep>("nanosleep");
    return real(request, remaining);
}

int RealClockNanoSleep(clockid_t id, int flags, const struct timespec* request, struct timespec* remaining)
{
    static ClockNanoSleep real = Next<ClockNanoSleep>("clock_nanosleep");
    return real(id, flags, request, remaining);
}

std::int64_t Ns(const struct timespec& ts)
{
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct timespec Ts(std::int64_t ns)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
    ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return ts;
}

constexpr int kSpinReads = 2000;
// The least wait of the office's X11 event loop, and the step that replaces it.
constexpr std::int64_t kLeastLoopWaitNs = 10000000;
constexpr std::int64_t kLoopStepNs = 1000000;
constexpr std::int64_t kSpinStepNs = 1000000;

// Set up once by the constructor; read-only afterwards, except the socket
// state, which only the main thread touches.
vclock::ClockBlock* g_block = nullptr;
pid_t g_mainPid = 0;
char g_socketPath[sizeof(sockaddr_un::sun_path)] = {};
int g_socket = -1;
bool g_socketTried = false;
std::uint64_t g_generation = 0;
std::uint64_t g_reports = 0;
// Reads of the same virtual time by the main thread since its last wait.
std::int64_t g_spinValue = -1;
int g_spinReads = 0;
// The trace of the main thread's waits (-1: none), and its clock reads since
// the last wait.
int g_trace = -1;
std::uint64_t g_reads = 0;
// What made the last traced wait ready.
char g_readyWhat[96] = {};

struct ClockState {
    bool driven;
    std::int64_t value;
};

ClockState ReadState()
{
    for (;;) {
        std::uint32_t before = g_block->sequence.load(std::memory_order_acquire);
        if (before & 1u)
            continue;
        ClockState state{g_block->driven.load(std::memory_order_relaxed) != 0,
                         g_block->value.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (g_block->sequence.load(std::memory_order_relaxed) == before)
            return state;
    }
}

// The virtual time, in nanoseconds since the clock's start.
std::int64_t VirtualNow()
{
    ClockState state = ReadState();
    if (state.driven)
        return state.value;
    struct timespec ts;
    RealClock(CLOCK_MONOTONIC, &ts);
    return vclock::WholeMilliseconds(Ns(ts) - state.value);
}

bool Driven()
{
    return ReadState().driven;
}

int BaseOf(clockid_t id)
{
    switch (id) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
        return vclock::kRealtime;
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_COARSE:
        return vclock::kMonotonic;
    case CLOCK_MONOTONIC_RAW:
        return vclock::kMonotonicRaw;
    case CLOCK_BOOTTIME:
        return vclock::kBoottime;
    default:
        return -1;
    }
}

bool ProgramIs(const char* wanted)
{
    int fd = ::open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char name[64] = {};
    ssize_t n = ::read(fd, name, sizeof(name) - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    if (name[n - 1] == '\n')
        name[n - 1] = '\0';
    // The kernel keeps 15 characters of the name.
    return std::strncmp(name, wanted, 15) == 0;
}

// Takes our own entry out of LD_PRELOAD (the library's file name), keeping
// any other the user had.
void DropPreloadEntry()
{
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload)
        return;
    char kept[4096] = {};
    size_t used = 0;
    const char* p = preload;
    while (*p) {
        while (*p == ' ' || *p == ':')
            ++p;
        const char* end = p;
        while (*end && *end != ' ' && *end != ':')
            ++end;
        size_t length = static_cast<size_t>(end - p);
        const char* name = p;
        for (const char* c = p; c < end; ++c)
            if (*c == '/')
                name = c + 1;
        constexpr char kOwn[] = "libkorvane-vclock.so";
        const bool own = static_cast<size_t>(end - name) == sizeof(kOwn) - 1 &&
                         std::strncmp(name, kOwn, sizeof(kOwn) - 1) == 0;
        if (length && !own && used + length + 2 < sizeof(kept)) {
            if (used)
                kept[used++] = ':';
            std::memcpy(kept + used, p, length);
            used += length;
        }
        p = end;
    }
    if (used)
        ::setenv("LD_PRELOAD", kept, 1);
    else
        ::unsetenv("LD_PRELOAD");
}

__attribute__((constructor)) void Start()
{
    const char* folder = std::getenv(vclock::kEnvFolder);
    const char* program = std::getenv(vclock::kEnvProgram);
    if (!folder || !*folder || !program || !*program || !ProgramIs(program))
        return;
    char path[4096];
    if (std::strlen(folder) + 16 >= sizeof(path) ||
        std::strlen(folder) + 1 + std::strlen(vclock::kControlSocket) >= sizeof(g_socketPath))
        return;
    std::strcpy(path, folder);
    std::strcat(path, "/");
    std::strcat(path, vclock::kBlockFile);
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    void* map = ::mmap(nullptr, sizeof(vclock::ClockBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return;
    auto* block = static_cast<vclock::ClockBlock*>(map);
    if (block->magic != vclock::kMagic || block->version != vclock::kVersion) {
        ::munmap(map, sizeof(vclock::ClockBlock));
        return;
    }
    std::strcpy(g_socketPath, folder);
    std::strcat(g_socketPath, "/");
    std::strcat(g_socketPath, vclock::kControlSocket);
    g_mainPid = ::getpid();
    if (const char* trace = std::getenv("KORVANE_VCLOCK_TRACE"); trace && *trace)
        g_trace = ::open(trace, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Children of the office (helpers it starts) run on the real clock.
    DropPreloadEntry();
    ::unsetenv(vclock::kEnvFolder);
    ::unsetenv(vclock::kEnvProgram);
    g_block = block;
}

bool OnMainThread()
{
    return g_block && static_cast<pid_t>(::syscall(SYS_gettid)) == g_mainPid && ::getpid() == g_mainPid;
}

void Send(std::uint32_t kind, std::int64_t dueNs, std::int64_t nowNs, bool eventLoop = false)
{
    if (g_socket < 0)
        return;
    vclock::Report report{kind, static_cast<std::uint32_t>(g_mainPid), ++g_reports, g_generation, dueNs, nowNs,
                          eventLoop ? 1u : 0u, 0};
    // Never blocks the office: a report lost to a full socket is asked for
    // again by the controller's next ping.
    if (::send(g_socket, &report, sizeof(report), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN &&
        errno != EWOULDBLOCK) {
        ::close(g_socket);
        g_socket = -1;
    }
}

// Connects to the controller once, at the main thread's first wait.
void Connect()
{
    if (g_socketTried)
        return;
    g_socketTried = true;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, g_socketPath);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return;
    }
    g_socket = fd;
    Send(vclock::kReportHello, vclock::kNever, VirtualNow());
}

// Reads the pings that arrived; false when the controller has gone.
bool ReadPings()
{
    vclock::Ping ping;
    for (;;) {
        ssize_t n = ::recv(g_socket, &ping, sizeof(ping), MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(sizeof(ping))) {
            if (ping.generation > g_generation)
                g_generation = ping.generation;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        ::close(g_socket);
        g_socket = -1;
        return false;
    }
}

// The gated wait. `ready` looks at the caller's descriptors without waiting
// (>0: that many ready, filled in as the call returns them; <0: error);
// `fds`/`count` are the same descriptors as poll entries, to block on them
// together with the control socket. Returns the call's result: ready's, or 0
// when the virtual clock reached the deadline. An event loop's wait
// (`eventLoop`) also ends, as a time out, at a ping while the clock is driven:
// the loop then looks at its timers again, also at those that another thread
// started meanwhile (a timer started by a call from the conversion does not
// wake the loop), and reports what is due now.
template <typename Ready>
int GatedWait(Ready ready, struct pollfd* fds, nfds_t count, std::int64_t timeoutNs, const sigset_t* mask,
              bool eventLoop = false)
{
    Connect();
    g_spinReads = 0;
    g_readyWhat[0] = '\0';
    const std::int64_t deadline = timeoutNs < 0 ? vclock::kNever : VirtualNow() + timeoutNs;
    bool reportedIdle = false;
    // The caller's descriptors and the control socket, in one poll.
    struct pollfd stackSet[64];
    struct pollfd* set = count + 1 <= 64 ? stackSet : static_cast<struct pollfd*>(std::malloc((count + 1) * sizeof(struct pollfd)));
    if (!set) {
        errno = ENOMEM;
        return -1;
    }
    int result = 0;
    bool pinged = false;
    for (;;) {
        result = ready();
        if (result != 0)
            break;
        const bool driven = Driven();
        const std::int64_t now = VirtualNow();
        if (now >= deadline || (eventLoop && driven && pinged)) {
            result = 0;
            break;
        }
        if (driven) {
            Send(vclock::kReportIdle, deadline, now, eventLoop);
            reportedIdle = true;
        }
        for (nfds_t i = 0; i < count; ++i) {
            set[i] = fds[i];
            set[i].revents = 0;
        }
        nfds_t used = count;
        if (g_socket >= 0) {
            set[used].fd = g_socket;
            set[used].events = POLLIN;
            set[used].revents = 0;
            ++used;
        }
        // Free running (or without a controller) the wait is real, as long as
        // the time left; driven it lasts until an event or a ping.
        struct timespec left;
        const struct timespec* wait = nullptr;
        if ((!driven || g_socket < 0) && deadline != vclock::kNever) {
            left = Ts(deadline - now);
            wait = &left;
        }
        int n = RealPPoll(set, used, wait, mask);
        if (n < 0) {
            result = -1;
            break;
        }
        if (g_socket >= 0 && set[used - 1].revents != 0) {
            pinged = ReadPings();
            --n;
        }
        if (n > 0 && reportedIdle) {
            Send(vclock::kReportBusy, deadline, VirtualNow());
            reportedIdle = false;
        }
    }
    if (set != stackSet)
        std::free(set);
    if (g_trace >= 0 && Driven()) {
        char line[256];
        const int n = std::snprintf(line, sizeof(line), "%lld %s due %lld %s reads %llu%s\n",
                                    static_cast<long long>(VirtualNow()), eventLoop ? "loop" : count ? "poll" : "sleep",
                                    static_cast<long long>(deadline == vclock::kNever ? -1 : deadline),
                                    result > 0 ? "ready" : result == 0 ? (pinged ? "pinged" : "due") : "error",
                                    static_cast<unsigned long long>(g_reads), result > 0 ? g_readyWhat : "");
        if (n > 0 && ::write(g_trace, line, static_cast<size_t>(n)) < 0)
            g_trace = -1;
    }
    g_reads = 0;
    return result;
}

// The poll entries for a select's sets.
nfds_t SetsToPoll(int n, fd_set* r, fd_set* w, fd_set* e, struct pollfd* out, nfds_t room)
{
    nfds_t count = 0;
    for (int fd = 0; fd < n && count < room; ++fd) {
        short events = 0;
        if (r && FD_ISSET(fd, r))
            events |= POLLIN;
        if (w && FD_ISSET(fd, w))
            events |= POLLOUT;
        if (e && FD_ISSET(fd, e))
            events |= POLLPRI;
        if (events)
            out[count++] = pollfd{fd, events, 0};
    }
    return count;
}

// Xlib, as the office has loaded it (the X11 plug-in that brings it is opened
// without making its symbols global).
void* XlibSymbol(const char* name)
{
    void* handle = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    void* symbol = handle ? ::dlsym(handle, name) : nullptr;
    if (handle)
        ::dlclose(handle);
    return symbol;
}

using XFlushCall = int (*)(void*);
using XSyncCall = int (*)(void*, int);
using XEventsQueuedCall = int (*)(void*, int);
using XConnectionNumberCall = int (*)(void*);
constexpr int kQueuedAlready = 0;

// The office's display connection, as its main thread last flushed it.
void* g_display = nullptr;

// Before the event loop waits on a driven clock: a round trip on the office's
// own connection, so that the server has done all the office asked of it
// (its drawing is on the screen before the frame is grabbed) and what that
// sends back is read now, at this instant. True when events wait in Xlib's
// queue (the connection's descriptor does not show them).
bool SyncDisplay(int& fd)
{
    static auto sync = reinterpret_cast<XSyncCall>(XlibSymbol("XSync"));
    static auto queued = reinterpret_cast<XEventsQueuedCall>(XlibSymbol("XEventsQueued"));
    static auto connection = reinterpret_cast<XConnectionNumberCall>(XlibSymbol("XConnectionNumber"));
    if (!g_display || !sync || !queued || !connection)
        return false;
    sync(g_display, 0);
    fd = connection(g_display);
    return queued(g_display, kQueuedAlready) > 0;
}

// Names the descriptors that made a traced wait ready.
void TraceReady(int n, const fd_set* r)
{
    size_t used = 0;
    for (int i = 0; i < n && used + 40 < sizeof(g_readyWhat); ++i) {
        if (!FD_ISSET(i, r))
            continue;
        char link[64], target[64] = {};
        std::snprintf(link, sizeof(link), "/proc/self/fd/%d", i);
        const ssize_t got = ::readlink(link, target, sizeof(target) - 1);
        used += static_cast<size_t>(
            std::snprintf(g_readyWhat + used, sizeof(g_readyWhat) - used, " %d=%s", i, got > 0 ? target : "?"));
    }
}

// `eventLoop`: the wait of the office's X11 event loop (its select).
int GatedSelect(int n, fd_set* r, fd_set* w, fd_set* e, std::int64_t timeoutNs, const sigset_t* mask,
                bool eventLoop)
{
    if (n > FD_SETSIZE)
        n = FD_SETSIZE;
    fd_set inR, inW, inE;
    if (r)
        inR = *r;
    if (w)
        inW = *w;
    if (e)
        inE = *e;
    struct pollfd fds[FD_SETSIZE];
    nfds_t count = SetsToPoll(n, r, w, e, fds, FD_SETSIZE);
    auto ready = [&] {
        if (r)
            *r = inR;
        if (w)
            *w = inW;
        if (e)
            *e = inE;
        struct timeval zero{0, 0};
        int result = RealSelect(n, r, w, e, &zero);
        int fd = -1;
        if (result == 0 && eventLoop && r && Driven() && SyncDisplay(fd) && fd >= 0 && fd < n && FD_ISSET(fd, &inR)) {
            FD_SET(fd, r);
            result = 1;
            if (g_trace >= 0)
                std::snprintf(g_readyWhat, sizeof(g_readyWhat), " queued-x-events");
        } else if (result > 0 && g_trace >= 0 && r) {
            TraceReady(n, r);
        }
        return result;
    };
    // The X11 event loop waits at least 10 ms, however soon its next timer is
    // due. Driven, such a wait lasts a millisecond at a time, so that the loop
    // looks at its timers again and each fires at its own millisecond, not at
    // whatever the times of the other timers round it up to (which would
    // carry the phase of timers started while the clock ran with the wall
    // into the show).
    if (eventLoop && timeoutNs == kLeastLoopWaitNs && Driven())
        timeoutNs = kLoopStepNs;
    int result = GatedWait(ready, fds, count, timeoutNs, mask, eventLoop);
    if (result == 0) {
        if (r)
            FD_ZERO(r);
        if (w)
            FD_ZERO(w);
        if (e)
            FD_ZERO(e);
    }
    return result;
}

int GatedPoll(struct pollfd* fds, nfds_t count, std::int64_t timeoutNs, const sigset_t* mask)
{
    auto ready = [&] { return count ? RealPoll(fds, count, 0) : 0; };
    return GatedWait(ready, fds, count, timeoutNs, mask);
}

// A sleep of the main thread lasts virtual time. It keeps every lock the
// thread holds, as a real sleep does: the slide show sleeps to its next frame
// inside its own lock, and a call that took the office's application lock
// meanwhile would wait for that one while the main thread, woken, waited for
// the application lock. A call into the office made while the clock is driven
// keeps the clock going instead (CVirtualClock::ServeDuring).
void GatedSleep(std::int64_t ns)
{
    if (ns <= 0)
        return;
    GatedPoll(nullptr, 0, ns, nullptr);
}

// Notes a read of the clock; a main thread that reads a standing driven
// clock over and over waits for it to move on.
void NoteRead()
{
    if (!OnMainThread() || !Driven())
        return;
    ++g_reads;
    const std::int64_t now = VirtualNow();
    if (now != g_spinValue) {
        g_spinValue = now;
        g_spinReads = 0;
        return;
    }
    if (++g_spinReads >= kSpinReads)
        GatedSleep(kSpinStepNs);
}

// The deadline to hand the kernel for a deadline `in` on clock `id`: on a
// served clock, one as far from the kernel's time now as `in` is from the
// served time now (kept in `kernel`); on any other, `in` itself.
const struct timespec* KernelDeadline(clockid_t id, const struct timespec* in, struct timespec& kernel)
{
    const int base = g_block ? BaseOf(id) : -1;
    if (base < 0 || !in || in->tv_nsec < 0 || in->tv_nsec >= 1000000000L)
        return in;
    struct timespec now;
    RealClock(id, &now);
    const std::int64_t left = Ns(*in) - (g_block->base[base] + VirtualNow());
    kernel = Ts(std::max<std::int64_t>(Ns(now) + left, 0));
    return &kernel;
}

// The clock a condition variable waits on (glibc keeps it in bit 1 of
// __wrefs: 0 real time, 1 monotonic).
clockid_t ClockOf(const pthread_cond_t* cond)
{
    return (__atomic_load_n(&cond->__data.__wrefs, __ATOMIC_RELAXED) & 2u) ? CLOCK_MONOTONIC : CLOCK_REALTIME;
}

} // namespace

#define VCLOCK_EXPORT extern "C" __attribute__((visibility("default")))

VCLOCK_EXPORT int clock_gettime(clockid_t id, struct timespec* ts)
{
    int base = g_block ? BaseOf(id) : -1;
    if (base < 0)
        return RealClock(id, ts);
    NoteRead();
    *ts = Ts(g_block->base[base] + VirtualNow());
    return 0;
}

VCLOCK_EXPORT int gettimeofday(struct timeval* tv, void* zone)
{
    if (!g_block) {
        static GetTimeOfDay real = Next<GetTimeOfDay>("gettimeofday");
        return real ? real(tv, zone) : static_cast<int>(::syscall(SYS_gettimeofday, tv, zone));
    }
    if (zone)
        std::memset(zone, 0, sizeof(struct timezone));
    NoteRead();
    std::int64_t ns = g_block->base[vclock::kRealtime] + VirtualNow();
    tv->tv_sec = static_cast<time_t>(ns / 1000000000LL);
    tv->tv_usec = static_cast<suseconds_t>((ns % 1000000000LL) / 1000);
    return 0;
}

VCLOCK_EXPORT time_t time(time_t* out)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}

// Xlib's "are there events?", as the office's main thread asks it between its
// tasks (its "any input?" test, which makes a long job give way and go on at
// its next timer). Driven, it counts the events already read, not what the
// server happened to send in the last microseconds, so that the answer does
// not depend on how fast the machine is; the events themselves are read where
// the event loop waits, at an instant of the show's clock.
VCLOCK_EXPORT int XPending(void* display)
{
    using Pending = int (*)(void*);
    static auto real = reinterpret_cast<Pending>(XlibSymbol("XPending"));
    static auto flush = reinterpret_cast<XFlushCall>(XlibSymbol("XFlush"));
    static auto queued = reinterpret_cast<XEventsQueuedCall>(XlibSymbol("XEventsQueued"));
    if (!OnMainThread() || !Driven() || !flush || !queued)
        return real ? real(display) : 0;
    g_display = display;
    flush(display);
    return queued(display, kQueuedAlready);
}

// Notes the office's display connection (its event loop flushes it before
// each wait).
VCLOCK_EXPORT int XFlush(void* display)
{
    static auto real = reinterpret_cast<XFlushCall>(XlibSymbol("XFlush"));
    if (OnMainThread())
        g_display = display;
    return real ? real(display) : 0;
}

VCLOCK_EXPORT int select(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* timeout)
{
    if (!OnMainThread() || (timeout && timeout->tv_sec == 0 && timeout->tv_usec == 0))
        return RealSelect(n, r, w, e, timeout);
    std::int64_t ns = timeout ? static_cast<std::int64_t>(timeout->tv_sec) * 1000000000LL + timeout->tv_usec * 1000LL : -1;
    int result = GatedSelect(n, r, w, e, ns, nullptr, true);
    if (result == 0 && timeout)
        *timeout = timeval{0, 0};
    return result;
}

VCLOCK_EXPORT int pselect(int n, fd_set* r, fd_set* w, fd_set* e, const struct timespec* timeout,
                          const sigset_t* mask)
{
    if (!OnMainThread() || (timeout && timeout->tv_sec == 0 && timeout->tv_nsec == 0))
        return RealPSelect(n, r, w, e, timeout, mask);
    return GatedSelect(n, r, w, e, timeout ? Ns(*timeout) : -1, mask, false);
}

// poll and ppoll are gated only with a finite time out: a wait without one is
// a library waiting for a reply it needs (Xlib for the X server's), not an
// event loop with a timer behind it.
VCLOCK_EXPORT int poll(struct pollfd* fds, nfds_t count, int timeoutMs)
{
    if (!OnMainThread() || timeoutMs <= 0)
        return RealPoll(fds, count, timeoutMs);
    return GatedPoll(fds, count, static_cast<std::int64_t>(timeoutMs) * 1000000LL, nullptr);
}

VCLOCK_EXPORT int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask)
{
    if (!OnMainThread() || !timeout || (timeout->tv_sec == 0 && timeout->tv_nsec == 0))
        return RealPPoll(fds, count, timeout, mask);
    return GatedPoll(fds, count, Ns(*timeout), mask);
}


VCLOCK_EXPORT int nanosleep(const struct timespec* request, struct timespec* remaining)
{
    if (!OnMainThread() || !request || request->tv_nsec < 0 || request->tv_nsec >= 1000000000L)
        return RealNanoSleep(request, remaining);
    GatedSleep(Ns(*request));
    if (remaining)
        *remaining = timespec{0, 0};
    return 0;
}

VCLOCK_EXPORT int clock_nanosleep(clockid_t id, int flags, const struct timespec* request, struct timespec* remaining)
{
    const int base = g_block ? BaseOf(id) : -1;
    struct timespec kernel;
    if (!OnMainThread() && (flags & TIMER_ABSTIME))
        return RealClockNanoSleep(id, flags, KernelDeadline(id, request, kernel), remaining);
    if (!OnMainThread() || base < 0 || !request || request->tv_nsec < 0 || request->tv_nsec >= 1000000000L)
        return RealClockNanoSleep(id, flags, request, remaining);
    GatedSleep((flags & TIMER_ABSTIME) ? Ns(*request) - (g_block->base[base] + VirtualNow()) : Ns(*request));
    if (remaining && !(flags & TIMER_ABSTIME))
        *remaining = timespec{0, 0};
    return 0;
}

VCLOCK_EXPORT int usleep(useconds_t microseconds)
{
    if (!OnMainThread()) {
        static USleep real = Next<USleep>("usleep");
        return real(microseconds);
    }
    GatedSleep(static_cast<std::int64_t>(microseconds) * 1000LL);
    return 0;
}

// Timed waits of any thread: their deadlines are on the served clocks.
VCLOCK_EXPORT int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* until)
{
    using Call = int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
    static auto real = [] {
        auto versioned = reinterpret_cast<Call>(::dlvsym(RTLD_NEXT, "pthread_cond_timedwait", "GLIBC_2.3.2"));
        return versioned ? versioned : Next<Call>("pthread_cond_timedwait");
    }();
    struct timespec kernel;
    return real(cond, mutex, g_block ? KernelDeadline(ClockOf(cond), until, kernel) : until);
}

VCLOCK_EXPORT int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t id,
                                         const struct timespec* until)
{
    using Call = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
    static auto real = Next<Call>("pthread_cond_clockwait");
    struct timespec kernel;
    return real(cond, mutex, id, KernelDeadline(id, until, kernel));
}

VCLOCK_EXPORT int sem_timedwait(sem_t* sem, const struct timespec* until)
{
    using Call = int (*)(sem_t*, const struct timespec*);
    static auto real = Next<Call>("sem_timedwait");
    struct timespec kernel;
    return real(sem, KernelDeadline(CLOCK_REALTIME, until, kernel));
}

VCLOCK_EXPORT int sem_clockwait(sem_t* sem, clockid_t id, const struct timespec* until)
{
    using Call = int (*)(sem_t*, clockid_t, const struct timespec*);
    static auto real = Next<Call>("sem_clockwait");
    struct timespec kernel;
    return real(sem, id, KernelDeadline(id, until, kernel));
}
