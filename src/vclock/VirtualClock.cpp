// The controller of the office's virtual clock (see VirtualClock.h).
#include "vclock/VirtualClock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "vclock/ClockFolders.h"
#include "vclock/ClockProtocol.h"

namespace fs = std::filesystem;

namespace vclock {

namespace {

int64_t RealNs(clockid_t id)
{
    struct timespec ts;
    ::clock_gettime(id, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

} // namespace

std::unique_ptr<CVirtualClock> CVirtualClock::Create(const std::string& folder, std::string& error)
{
    std::unique_ptr<CVirtualClock> clock(new CVirtualClock);
    clock->m_folder = folder;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot make the clock folder " + folder + ": " + ec.message();
        return nullptr;
    }
    const std::string blockPath = folder + "/" + kBlockFile;
    int fd = ::open(blockPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, sizeof(ClockBlock)) != 0) {
        error = "cannot make the clock block " + blockPath + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    void* map = ::mmap(nullptr, sizeof(ClockBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        error = std::string("cannot map the clock block: ") + std::strerror(errno);
        return nullptr;
    }
    clock->m_block = static_cast<ClockBlock*>(map);
    ClockBlock& block = *clock->m_block;
    // The real-time clock starts from its whole second before now: a driven
    // clock that stands on whole seconds stands on whole seconds, milliseconds
    // and microseconds of every clock the office reads. The monotonic clocks
    // start from the same time in every run (see kMonotonicStartNs).
    auto whole = [](int64_t ns) { return ns - ns % 1000000000LL; };
    block.base[kRealtime] = whole(RealNs(CLOCK_REALTIME));
    block.base[kMonotonic] = kMonotonicStartNs;
    block.base[kMonotonicRaw] = kMonotonicStartNs;
    block.base[kBoottime] = kMonotonicStartNs;
    block.version = kVersion;
    block.ownerPid = static_cast<uint32_t>(::getpid());
    block.ownerStart = ProcessStartTicks(::getpid());
    // Free running from 0: the origin is now.
    block.driven.store(0);
    block.value.store(RealNs(CLOCK_MONOTONIC));
    std::atomic_thread_fence(std::memory_order_release);
    block.magic = kMagic;

    const std::string socketPath = folder + "/" + kControlSocket;
    sockaddr_un address{};
    if (socketPath.size() >= sizeof(address.sun_path)) {
        error = "the clock folder's path is too long for a socket: " + folder;
        return nullptr;
    }
    clock->m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    if (clock->m_listen < 0 || ::bind(clock->m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(clock->m_listen, 4) != 0) {
        error = "cannot listen on " + socketPath + ": " + std::strerror(errno);
        return nullptr;
    }
    return clock;
}

CVirtualClock::~CVirtualClock()
{
    if (m_office >= 0)
        ::close(m_office);
    if (m_listen >= 0)
        ::close(m_listen);
    if (m_block)
        ::munmap(m_block, sizeof(ClockBlock));
    std::error_code ec;
    if (!m_folder.empty())
        fs::remove_all(m_folder, ec);
}

std::vector<std::string> CVirtualClock::Environment(const std::string& library, const std::string& program) const
{
    return {"LD_PRELOAD=" + library, std::string(kEnvFolder) + "=" + m_folder,
            std::string(kEnvProgram) + "=" + program};
}

void CVirtualClock::Write(bool driven, int64_t value)
{
    uint32_t sequence = m_block->sequence.load(std::memory_order_relaxed);
    m_block->sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_block->driven.store(driven ? 1 : 0, std::memory_order_relaxed);
    m_block->value.store(value, std::memory_order_relaxed);
    m_block->sequence.store(sequence + 2, std::memory_order_release);
}

int64_t CVirtualClock::Now() const
{
    if (m_block->driven.load())
        return m_block->value.load();
    return WholeMilliseconds(RealNs(CLOCK_MONOTONIC) - m_block->value.load());
}

bool CVirtualClock::Driven() const
{
    return m_block->driven.load() != 0;
}

void CVirtualClock::Drive()
{
    if (Driven())
        return;
    Write(true, Now());
    AcceptNew();
    Ping();
}

void CVirtualClock::FreeRun()
{
    if (!Driven())
        return;
    Write(false, RealNs(CLOCK_MONOTONIC) - Now());
    AcceptNew();
    Ping();
}

void CVirtualClock::AdvanceTo(int64_t ns)
{
    if (!Driven() || ns <= Now())
        return;
    Write(true, ns);
    AcceptNew();
    Ping();
}

void CVirtualClock::AcceptNew()
{
    for (;;) {
        int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // The newest office is the one that counts (an office started again).
        if (m_office >= 0)
            ::close(m_office);
        m_office = fd;
        m_lost = false;
        m_lastKind = 0;
        m_lastGeneration = 0;
    }
}

void CVirtualClock::Ping()
{
    ++m_generation;
    if (m_office < 0)
        return;
    struct Ping ping{m_generation};
    if (::send(m_office, &ping, sizeof(ping), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) {
        ::close(m_office);
        m_office = -1;
        m_lost = true;
    }
}

bool CVirtualClock::ReadReports()
{
    bool any = false;
    Report report;
    while (m_office >= 0) {
        ssize_t n = ::recv(m_office, &report, sizeof(report), MSG_DONTWAIT | MSG_WAITALL);
        if (n == static_cast<ssize_t>(sizeof(report))) {
            any = true;
            if (report.kind == kReportHello) {
                m_officePid = static_cast<int>(report.pid);
                continue;
            }
            if (report.kind == kReportBusy)
                ++m_wakes;
            m_lastKind = report.kind;
            m_lastGeneration = report.generation;
            m_lastDue = report.dueNs;
            m_lastInLoop = report.eventLoop != 0;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        // Gone (or a torn report, which only a dying office sends).
        ::close(m_office);
        m_office = -1;
        m_lost = true;
    }
    return any;
}

CVirtualClock::Settled CVirtualClock::Settle(int timeoutMs, int64_t& dueNs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    AcceptNew();
    Ping();
    for (;;) {
        ReadReports();
        if (m_office >= 0 && m_lastKind == kReportIdle && m_lastGeneration >= m_generation) {
            dueNs = m_lastDue;
            return Settled::Idle;
        }
        // The office that was connected has gone, and no other came: it is
        // not waited for.
        if (m_office < 0 && m_lost) {
            AcceptNew();
            if (m_office < 0)
                return Settled::NoOffice;
            Ping();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return m_office < 0 ? Settled::NoOffice : Settled::TimedOut;
        int left = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_office, POLLIN, 0}};
        ::poll(fds, m_office >= 0 ? 2 : 1, left);
        if (fds[0].revents) {
            int before = m_office;
            AcceptNew();
            // A new office has not seen the ping yet.
            if (m_office != before)
                Ping();
        }
    }
}

void CVirtualClock::ServeDuring(const std::function<void()>& call, int64_t aheadNs)
{
    if (!Driven()) {
        call();
        return;
    }
    // How long one look at the office may take before it is tried again (the
    // caller's call has a time limit of its own), and how long the call gets
    // to take the office's lock each time the office rests before the clock
    // goes on: the office's main thread takes the lock back at once when it
    // wakes, and a clock moved on at once would keep the call from it.
    constexpr int kLookMs = 50;
    constexpr auto kGrace = std::chrono::milliseconds(25);
    // While the office rests in its event loop it holds none of its locks and
    // the call goes through without the clock: it lands at the instant it was
    // made however long the machine takes to run it. Only a call still
    // waiting after this long (one that needs the office's time to pass) gets
    // the clock moved on from there.
    constexpr auto kLoopPatience = std::chrono::seconds(2);
    const int64_t limit = Now() + aheadNs;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    auto isDone = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return done;
    };
    // Only the serving thread uses the clock until it is joined: the caller
    // waits in `call` meanwhile.
    std::thread server([&] {
        auto restingSince = std::chrono::steady_clock::time_point::max();
        while (!isDone()) {
            int64_t due = kNever;
            const Settled settled = Settle(kLookMs, due);
            if (settled == Settled::NoOffice)
                return;
            if (settled != Settled::Idle)
                continue;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (finished.wait_for(lock, kGrace, [&] { return done; }))
                    return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (m_lastInLoop) {
                restingSince = std::min(restingSince, now);
                if (now - restingSince < kLoopPatience)
                    continue;
            } else
                restingSince = std::chrono::steady_clock::time_point::max();
            if (due != kNever && due > Now() && due <= limit)
                AdvanceTo(due);
        }
    });
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_all();
        server.join();
    };
    try {
        call();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

} // namespace vclock
