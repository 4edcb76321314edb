/*
 * Wraps main loop, context, stream and operation pointers in unique_ptr with deleters that detach
 * callbacks before releasing, so no callback reaches an object being destroyed; the main loop's
 * thread is stopped before the loop is freed.
 */
#pragma once
// Owning handles of the PulseAudio client library's objects.
#include <pulse/pulseaudio.h>
#include <pulse/thread-mainloop.h>

#include <memory>

namespace pulse {

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const
    {
        pa_threaded_mainloop_stop(m);
        pa_threaded_mainloop_free(m);
    }
};
struct ContextDeleter {
    void operator()(pa_context* c) const
    {
        pa_context_set_state_callback(c, nullptr, nullptr);
        pa_context_set_subscribe_callback(c, nullptr, nullptr);
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct StreamDeleter {
    void operator()(pa_stream* s) const
    {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_read_callback(s, nullptr, nullptr);
        pa_stream_set_write_callback(s, nullptr, nullptr);
        // A stream that was never connected is not disconnected, only unreferenced.
        if (pa_stream_get_state(s) != PA_STREAM_UNCONNECTED)
            pa_stream_disconnect(s);
        pa_stream_unref(s);
    }
};
struct OperationDeleter {
    // Drops the reference only; a running operation is not cancelled.
    void operator()(pa_operation* o) const { pa_operation_unref(o); }
};

using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;

} // namespace pulse
