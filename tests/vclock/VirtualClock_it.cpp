// The virtual-clock library preloaded into a real child process (the probe in
// programs/), driven by the controller the conversion uses: every clock the
// office reads follows the driven time exactly; a wait of the main thread
// reports itself idle with its deadline and ends only when the clock reaches
// it or a real descriptor is ready; other threads wait in real time; the
// library does nothing in a process it was not meant for, and keeps itself out
// of what the process starts.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "support/TempDir.h"
#include "vclock/ClockProtocol.h"
#include "vclock/VirtualClock.h"

namespace {

const std::string kLibrary = std::string(KORVANE_BINARY_DIR) + "/src/cli/libkorvane-vclock.so";
const std::string kProbe = std::string(KORVANE_TEST_PROGRAMS) + "/vclock_probe";
constexpr int64_t kSecond = 1000000000LL;

// The probe started with the clock's environment for the program `program`.
class Probe {
public:
    Probe(const vclock::CVirtualClock& clock, const std::vector<std::string>& args,
          const std::string& program = "vclock_probe")
    {
        std::vector<std::string> command{"/usr/bin/env"};
        for (const std::string& entry : clock.Environment(kLibrary, program))
            command.push_back(entry);
        command.push_back(kProbe);
        command.insert(command.end(), args.begin(), args.end());
        EXPECT_EQ(m_child.Start(command), 0);
    }
    ~Probe() { m_child.Close(); }

    // Everything the probe printed until it ended (up to timeoutMs).
    std::string Output(int timeoutMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            size_t got = 0;
            auto status = m_child.ReadOutput(buffer, sizeof(buffer), got);
            if (status == platform::CChildProcess::ReadStatus::Data)
                m_output.append(buffer, got);
            else if (status == platform::CChildProcess::ReadStatus::Ended ||
                     status == platform::CChildProcess::ReadStatus::Error)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_output;
    }
    // Whether the probe still runs after waiting `ms`.
    bool StillRunsAfter(int ms)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return m_child.IsRunning();
    }
    void Write(const std::string& text) { m_child.WriteInput(text); }

private:
    platform::CChildProcess m_child;
    std::string m_output;
};

std::map<std::string, long long> Values(const std::string& output)
{
    std::map<std::string, long long> values;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        std::string line = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t space = line.find(' ');
        if (space != std::string::npos)
            values[line.substr(0, space)] = std::atoll(line.c_str() + space + 1);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return values;
}

// The number after `name ` in a wait's report line; -1 when missing.
long long Field(const std::string& output, const std::string& name)
{
    size_t at = output.find(" " + name + " ");
    return at == std::string::npos ? -1 : std::atoll(output.c_str() + at + name.size() + 2);
}

std::unique_ptr<vclock::CVirtualClock> MakeClock(const test_support::TempDir& dir)
{
    std::string error;
    auto clock = vclock::CVirtualClock::Create(dir.Str() + "clock", error);
    EXPECT_TRUE(clock) << error;
    return clock;
}

TEST(VirtualClockLibrary, EveryClockTheOfficeReadsFollowsTheDrivenTimeExactly)
{
    test_support::TempDir dir;
    auto clock = MakeClock(dir);
    clock->Drive();
    clock->AdvanceTo(5 * kSecond);
    auto first = Values(Probe(*clock, {"clocks"}).Output());
    clock->AdvanceTo(7 * kSecond + kSecond / 2);
    auto second = Values(Probe(*clock, {"clocks"}).Output());

    for (const char* name : {"realtime", "realtime_coarse", "monotonic", "monotonic_raw", "monotonic_coarse", "boottime",
                             "gettimeofday", "steady_clock", "system_clock", "thread_monotonic"}) {
        ASSERT_TRUE(first.count(name) && second.count(name)) << name;
        EXPECT_EQ(second[name] - first[name], 2 * kSecond + kSecond / 2) << name;
    }
    EXPECT_EQ(first["monotonic"], first["thread_monotonic"]);
    EXPECT_EQ(first["realtime"], first["system_clock"]);
    EXPECT_EQ(first["monotonic"], first["steady_clock"]);
    EXPECT_GE(second["time"] - first["time"], 2);
    EXPECT_LE(second["time"] - first["time"], 3);
    // The monotonic clocks start from the same time in every run, whatever
    // the machine's uptime.
    EXPECT_EQ(first["monotonic"], vclock::CVirtualClock::kMonotonicStartNs + 5 * kSecond);
    EXPECT_EQ(first["boottime"], first["monotonic"]);
}

TEST(VirtualClockLibrary, FreeRunningTheClockGoesOnWithTheWallFromWhereItStood)
{
    test_support::TempDir dir;
    auto clock = MakeClock(dir);
    clock->Drive();
    clock->AdvanceTo(100 * kSecond);
    auto driven = Values(Probe(*clock, {"clocks"}).Output());
    clock->FreeRun();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto free = Values(Probe(*clock, {"clocks"}).Output());
    const long long gone = free["monotonic"] - driven["monotonic"];
    EXPECT_GE(gone, 300 * 1000000LL);
    EXPECT_LT(gone, 20 * kSecond);
    // Read one after the other, each from the wall.
    EXPECT_LE(std::llabs(free["realtime"] - driven["realtime"] - gone), 1000000LL);
    // Free running, it counts in whole milliseconds.
    EXPECT_EQ((free["monotonic"] - driven["monotonic"]) % 1000000LL, 0);
}

// The main thread's waits, as the office's event loop makes them, and its
// sleeps (the slide show paces its frames with one): each reports when it
// ends and lasts the clock's time, not the wall's.
class MainThreadDeadline : public ::testing::TestWithParam<const char*> {};

TEST_P(MainThreadDeadline, ReportsItsDeadlineAndEndsOnlyWhenTheClockReachesIt)
{
    test_support::TempDir dir;
    auto clock = MakeClock(dir);
    clock->Drive();
    const int64_t start = clock->Now();
    Probe probe(*clock, {"wait", GetParam(), "1000"});
    int64_t due = 0;
    ASSERT_EQ(clock->Settle(10000, due), vclock::CVirtualClock::Settled::Idle);
    EXPECT_EQ(due, start + kSecond);
    EXPECT_TRUE(probe.StillRunsAfter(1500)) << "a second of real time is not a second of its time";
    // Half-way: still waiting, still due at the same time.
    clock->AdvanceTo(start + kSecond / 2);
    ASSERT_EQ(clock->Settle(10000, due), vclock::CVirtualClock::Settled::Idle);
    EXPECT_EQ(due, start + kSecond);
    EXPECT_TRUE(probe.StillRunsAfter(100));
    clock->AdvanceTo(start + kSecond);
    const std::string output = probe.Output();
    EXPECT_NE(output.find("main timeout"), std::string::npos) << output;
    EXPECT_EQ(Field(output, "virtual_ms"), 1000) << output;
}

INSTANTIATE_TEST_SUITE_P(Kinds, MainThreadDeadline,
                         ::testing::Values("select", "pselect", "poll", "ppoll", "sleep_for", "usleep",
                                           "clock_nanosleep"));

// The waits on descriptors end at once on a real event.
class MainThreadWait : public ::testing::TestWithParam<const char*> {};

TEST_P(MainThreadWait, ARealEventEndsTheWaitAtOnceWithoutTheClockMoving)
{
    test_support::TempDir dir;
    auto clock = MakeClock(dir);
    clock->Drive();
    const int64_t start = clock->Now();
    Probe probe(*clock, {"wait", GetParam(), "60000"});
    int64_t due = 0;
    ASSERT_EQ(clock->Settle(10000, due), vclock::CVirtualClock::Settled::Idle);
    EXPECT_EQ(due, start + 60 * kSecond);
    probe.Write("x");
    const std::string output = probe.Output();
    EXPECT_NE(output.find("main ready"), std::string::npos) << output;
    EXPECT_EQ(Field(output, "virtual_ms"), 0) << output;
    EXPECT_LT(Field(output, "real_ms"), 5000) << output;
}

INSTANTIATE_TEST_SUITE_P(Kinds, MainThreadWait, ::testing::Values("select", "pselect", "poll", "ppoll"));

// Waits for a time only a few milliseconds off last a millisecond at a time,
// which the controller gives one by one: a main thread that reads the standing
// clock over and over (the slide show waits the last milliseconds to a frame
// that way), and the event loop's least wait of 10 ms (its timer fires at its
// own millisecond, not 10 ms on from the loop's last look).
class MainThreadShortWait : public ::testing::TestWithParam<const char*> {};

TEST_P(MainThreadShortWait, LastsAMillisecondAtATime)
{
    test_support::TempDir dir;
    auto clock = MakeClock(dir);
    clock->Drive();
    const int64_t start = clock->Now();
    Probe probe(*clock, {"wait", GetParam(), "5"});
    for (int step = 1; step <= 5; ++step) {
        int64_t due = 0;
        ASSERT_EQ(clock->Settle(10000, due), vclock::CVirtualClock::Settled::Idle) << step;
        EXPECT_EQ(due, clock->Now() + 1000000) << step;
        clock->AdvanceTo(due);
    }
    const std::string output = probe.Output();
    EXPECT_NE(output.find("main timeout"), std::string::npos) << output;
    EXPECT_EQ(Field(output, "virtual_ms"), 5) << output;
    EXPECT_EQ(clock->Now(), start + 5000000);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MainThreadShortWait, ::testing::Values("spin", "select"));

// A call into the office made while the clock is driven lands at an instant
// of the office's time that does not depend on the machine: where the office
// rests in its event loop, at the instant it was made, however long the call
// takes to get through (its timers keep coming due meanwhile); where the
// office sleeps inside the lock the call needs, at the end of that sleep.
struct ServedCall {
    const char* lockedMs;  // the office's sleep inside the lock
    const char* delayMs;   // real time the call takes before it asks for the lock
    long long servedAtMs;  // of the office's time
};

void PrintTo(const ServedCall& c, std::ostream* os)
{
    *os << "sleeps" << c.lockedMs << "ms_call" << c.delayMs << "ms";
}

class ServeDuringTest : public ::testing::TestWithParam<ServedCall> {};

TEST_P(ServeDuringTest, TheCallLandsAtAnInstantOfTheOfficesOwnTime)
{
    test_support::TempDir dir;
    auto clock = MakeClock(dir);
    clock->Drive();
    const int64_t start = clock->Now();
    Probe probe(*clock, {"serve", GetParam().lockedMs, GetParam().delayMs});
    int64_t due = 0;
    ASSERT_EQ(clock->Settle(10000, due), vclock::CVirtualClock::Settled::Idle);
    std::string output;
    clock->ServeDuring(
        [&] {
            probe.Write("x\n");
            output = probe.Output();
        },
        kSecond);
    EXPECT_NE(output.find("served"), std::string::npos) << output;
    EXPECT_EQ(Field(output, "virtual_ms"), GetParam().servedAtMs) << output;
    EXPECT_EQ(clock->Now(), start + GetParam().servedAtMs * 1000000) << output;
}

INSTANTIATE_TEST_SUITE_P(Offices, ServeDuringTest,
                         ::testing::Values(ServedCall{"0", "300", 0}, ServedCall{"40", "0", 40},
                                           ServedCall{"40", "300", 40}));

TEST(VirtualClockLibrary, OtherThreadsWaitInRealTimeWhileTheClockStands)
{
    test_support::TempDir dir;
    auto clock = MakeClock(dir);
    clock->Drive();
    Probe probe(*clock, {"thread-wait", "300"});
    const std::string output = probe.Output();
    EXPECT_NE(output.find("thread timeout"), std::string::npos) << output;
    EXPECT_GE(Field(output, "real_ms"), 290) << output;
    EXPECT_EQ(Field(output, "virtual_ms"), 0) << output;
}

// A timed wait with a deadline on a served clock lasts its time in real time,
// though the served clocks are far from the kernel's (the monotonic ones start
// from a fixed time) and stand still.
class TimedWait : public ::testing::TestWithParam<const char*> {};

TEST_P(TimedWait, LastsItsTimeInRealTime)
{
    test_support::TempDir dir;
    auto clock = MakeClock(dir);
    clock->Drive();
    clock->AdvanceTo(100 * kSecond);
    Probe probe(*clock, {"timed-wait", GetParam(), "1000"});
    const std::string output = probe.Output(20000);
    EXPECT_NE(output.find("thread timeout"), std::string::npos) << output;
    EXPECT_GE(Field(output, "real_ms"), 990) << output;
    EXPECT_LT(Field(output, "real_ms"), 5000) << output;
    EXPECT_EQ(Field(output, "virtual_ms"), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(Kinds, TimedWait,
                         ::testing::Values("condition_variable", "cond_timedwait", "sem_timedwait", "clock_nanosleep"));

TEST(VirtualClockLibrary, ActsOnlyInItsProgramAndKeepsItselfOutOfWhatThatStarts)
{
    test_support::TempDir dir;
    auto clock = MakeClock(dir);
    clock->Drive();
    clock->AdvanceTo(1000 * kSecond);
    // In the program it is meant for, the variables are gone once it runs.
    EXPECT_EQ(Probe(*clock, {"env"}).Output(), "LD_PRELOAD -\nKORVANE_VCLOCK -\nKORVANE_VCLOCK_PROGRAM -\n");
    // Elsewhere the clocks are the real ones, and nothing is touched.
    Probe other(*clock, {"clocks"}, "soffice.bin");
    auto values = Values(other.Output());
    EXPECT_LT(std::llabs(values["monotonic"] - values["real_monotonic"]), kSecond);
    Probe otherEnv(*clock, {"env"}, "soffice.bin");
    EXPECT_NE(otherEnv.Output().find("KORVANE_VCLOCK_PROGRAM soffice.bin"), std::string::npos);
    // Without the clock's folder (or with a block that is not ours) neither.
    test_support::TempDir stranger;
    stranger.Touch("clock/clock", std::string(256, 'x'));
    std::vector<std::string> env = clock->Environment(kLibrary, "vclock_probe");
    platform::CChildProcess child;
    ASSERT_EQ(child.Start({"/usr/bin/env", env[0], std::string(vclock::kEnvFolder) + "=" + stranger.Str() + "clock",
                           env[2], kProbe, "clocks"}),
              0);
    child.Wait();
    std::string output;
    char buffer[4096];
    size_t got = 0;
    while (child.ReadOutput(buffer, sizeof(buffer), got) == platform::CChildProcess::ReadStatus::Data)
        output.append(buffer, got);
    values = Values(output);
    EXPECT_LT(std::llabs(values["monotonic"] - values["real_monotonic"]), kSecond) << output;
}

TEST(VirtualClockLibrary, SettleSaysSoWhenNoOfficeIsThereOrItDoesNotComeToRest)
{
    test_support::TempDir dir;
    auto clock = MakeClock(dir);
    clock->Drive();
    int64_t due = 0;
    EXPECT_EQ(clock->Settle(200, due), vclock::CVirtualClock::Settled::NoOffice);
    // A probe that never waits (it reads its clocks for ever) connects only
    // at its first wait: a busy office is not an idle one.
    Probe probe(*clock, {"thread-wait", "3000"});
    EXPECT_NE(clock->Settle(500, due), vclock::CVirtualClock::Settled::Idle);
    // An office that was there and has gone is not waited for.
    {
        Probe waiting(*clock, {"wait", "poll", "60000"});
        ASSERT_EQ(clock->Settle(10000, due), vclock::CVirtualClock::Settled::Idle);
    }
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(clock->Settle(10000, due), vclock::CVirtualClock::Settled::NoOffice);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
}

} // namespace
