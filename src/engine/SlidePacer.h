#pragma once
// The capture's own clock for slide changes: a thread that, at the tick a
// slide is due to end, calls back with that slide's number. The capture uses
// it to move the show on at that instant instead of waiting for the office,
// which notices the end of a slide's time only at its next picture.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class CSlidePacer {
public:
    // onDue runs on the pacer's own thread, once per slide scheduled.
    explicit CSlidePacer(std::function<void(int slide)> onDue);
    ~CSlidePacer();
    CSlidePacer(const CSlidePacer&) = delete;
    CSlidePacer& operator=(const CSlidePacer&) = delete;

    // Slide is due at dueTick (platform::GetTickCount's milliseconds); replaces
    // whatever was scheduled. A tick already past is due at once.
    void Schedule(int slide, uint32_t dueTick);
    // Nothing is due any more.
    void Cancel();

private:
    void Run();

    std::function<void(int)> m_onDue;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_slide = 0;  // 0: nothing scheduled
    uint32_t m_dueTick = 0;
    bool m_stop = false;
    std::thread m_thread;
};
