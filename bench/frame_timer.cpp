// Frame timer accuracy: the periodic timer (absolute deadlines) against a naive
// loop that sleeps one period after each callback (relative sleep, drifts by the
// callback's own time and the wake-up latency every frame).
//
// For 25 fps (40 ms), 29.97 fps truncated to whole ms as the capturer does
// (33 ms) and 29.97 fps exact (33.3667 ms), each run lasts a number of seconds
// (default 10, first argument) with a callback that does ~3 ms of work, like a
// window grab. Printed per run: ticks delivered against the ticks due, the mean
// and worst error of the intervals between ticks, and the drift of the last tick
// from its due time. Ratios are naive / periodic (higher = periodic better).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/BrokenPipe.h"
#include "platform/PeriodicTimer.h"
#include "platform/Ticks.h"

using namespace std::chrono;

namespace {

constexpr auto kWork = microseconds(3000);

void SimulatedGrab()
{
    const int64_t until = platform::QueryPerformanceCounter() + duration_cast<nanoseconds>(kWork).count();
    while (platform::QueryPerformanceCounter() < until) {
    }
}

struct Figures {
    size_t ticks = 0;
    double due = 0;
    double meanErrorMs = 0;
    double worstErrorMs = 0;
    double driftMs = 0; // last tick against its due time start + n * period
};

Figures Evaluate(const std::vector<int64_t>& times, int64_t start, int64_t end, nanoseconds period)
{
    Figures f;
    f.ticks = times.size();
    const double p = static_cast<double>(period.count());
    f.due = std::floor(static_cast<double>(end - start) / p);
    if (times.size() < 2)
        return f;
    double sum = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        const double err = std::fabs(static_cast<double>(times[i] - times[i - 1]) - p) / 1e6;
        sum += err;
        f.worstErrorMs = std::max(f.worstErrorMs, err);
    }
    f.meanErrorMs = sum / static_cast<double>(times.size() - 1);
    const double dueLast = static_cast<double>(start) + static_cast<double>(times.size()) * p;
    f.driftMs = (static_cast<double>(times.back()) - dueLast) / 1e6;
    return f;
}

Figures RunPeriodic(nanoseconds period, seconds length)
{
    std::vector<int64_t> times;
    times.reserve(static_cast<size_t>(length / period) + 16);
    platform::PeriodicTimer timer;
    const int64_t start = platform::QueryPerformanceCounter();
    timer.Start(period, [&] {
        times.push_back(platform::QueryPerformanceCounter());
        SimulatedGrab();
    });
    std::this_thread::sleep_for(length);
    timer.Stop();
    const int64_t end = platform::QueryPerformanceCounter();
    return Evaluate(times, start, end, period);
}

Figures RunNaive(nanoseconds period, seconds length)
{
    std::vector<int64_t> times;
    times.reserve(static_cast<size_t>(length / period) + 16);
    const int64_t start = platform::QueryPerformanceCounter();
    const int64_t end = start + duration_cast<nanoseconds>(length).count();
    std::this_thread::sleep_for(period);
    while (platform::QueryPerformanceCounter() < end) {
        times.push_back(platform::QueryPerformanceCounter());
        SimulatedGrab();
        std::this_thread::sleep_for(period);
    }
    return Evaluate(times, start, platform::QueryPerformanceCounter(), period);
}

void Print(const char* name, const Figures& f)
{
    std::printf("  %-22s ticks %5zu of %5.0f due  interval error mean %7.3f ms worst %7.3f ms  drift %9.1f ms\n", name,
                f.ticks, f.due, f.meanErrorMs, f.worstErrorMs, f.driftMs);
}

double Ratio(double naive, double periodic)
{
    return naive / std::max(std::fabs(periodic), 1e-3);
}

} // namespace

int main(int argc, char** argv)
{
    platform::ReportBrokenPipesAsErrors();
    const seconds length(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
    struct Rate {
        const char* label;
        nanoseconds period;
    };
    const Rate rates[] = {
        {"25 fps, 40 ms", milliseconds(40)},
        {"29.97 fps, 33 ms", milliseconds(1000 * 1001 / 30000)},
        {"29.97 fps, 33.3667 ms", nanoseconds(1'000'000'000LL * 1001 / 30000)},
    };
    std::printf("frame timer: %lld s per run, callback work %.1f ms\n", static_cast<long long>(length.count()),
                duration<double, std::milli>(kWork).count());
    for (const Rate& rate : rates) {
        std::printf("%s\n", rate.label);
        const Figures periodic = RunPeriodic(rate.period, length);
        const Figures naive = RunNaive(rate.period, length);
        Print("PeriodicTimer", periodic);
        Print("naive relative sleep", naive);
        std::printf("  ratio naive/periodic: mean error %.1fx, worst error %.1fx, |drift| %.1fx, ticks lost %zu vs %zu\n",
                    Ratio(naive.meanErrorMs, periodic.meanErrorMs), Ratio(naive.worstErrorMs, periodic.worstErrorMs),
                    Ratio(std::fabs(naive.driftMs), periodic.driftMs),
                    static_cast<size_t>(std::max(0.0, naive.due - static_cast<double>(naive.ticks))),
                    static_cast<size_t>(std::max(0.0, periodic.due - static_cast<double>(periodic.ticks))));
    }
    return 0;
}
