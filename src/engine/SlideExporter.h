#pragma once
// Exports the slides of a presentation one after another on a thread of its
// own, a couple of slides ahead of the consumer: the office renders the next
// slides while the current one is encoded.
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "VelmoraLib/include/Presentation.h"
#include "platform/Bitmap.h"

class CSlideExporter {
public:
    // Starts exporting slides 1..count at width x height. The session must
    // outlive the exporter and must not be used by anyone else meanwhile.
    CSlideExporter(CPresentation& session, int count, int width, int height, size_t ahead = 2);
    ~CSlideExporter();  // stops and joins; never throws
    CSlideExporter(const CSlideExporter&) = delete;
    CSlideExporter& operator=(const CSlideExporter&) = delete;

    // The next slide's picture, in order. False when that slide could not be
    // exported (or the exporter was stopped); nothing follows it then.
    bool Next(platform::Bitmap& picture);
    // Stops exporting, waits for the thread and rethrows an exception that the
    // export raised.
    void Finish();

private:
    void Run(CPresentation& session, int count, int width, int height);
    void Stop();

    std::mutex m_lock;
    std::condition_variable m_changed;
    struct Slide {
        bool exported = false;  // false: that slide could not be exported
        platform::Bitmap picture;
    };
    std::deque<Slide> m_ready;
    bool m_stop = false;
    bool m_done = false;
    size_t m_ahead;
    std::exception_ptr m_error;
    std::thread m_thread;
};
