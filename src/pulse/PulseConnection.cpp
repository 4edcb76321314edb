#include "pulse/PulseConnection.h"

#include <pulse/rtclock.h>

#include <cstdlib>

namespace pulse {

namespace {

// What a callback hands back to the waiting caller.
template <typename T>
struct Reply {
    pa_threaded_mainloop* mainloop = nullptr;
    T value{};
    bool ok = false;
};

struct Timeout {
    pa_threaded_mainloop* mainloop = nullptr;
    bool expired = false;
};

void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data)
{
    auto* t = static_cast<Timeout*>(data);
    t->expired = true;
    pa_threaded_mainloop_signal(t->mainloop, 0);
}

void OnSuccess(pa_context*, int success, void* data)
{
    auto* r = static_cast<Reply<int>*>(data);
    r->ok = success != 0;
    pa_threaded_mainloop_signal(r->mainloop, 0);
}

std::string ContextError(pa_context* context)
{
    return pa_strerror(pa_context_errno(context));
}

} // namespace

void CPulseConnection::OnState(pa_context*, void* mainloop)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

bool CPulseConnection::Connect(const std::string& server, int timeoutMs, std::string& error)
{
    std::lock_guard calls(m_calls);
    Disconnect();
    m_mainloop.reset(pa_threaded_mainloop_new());
    if (!m_mainloop) {
        error = "cannot create a PulseAudio main loop";
        return false;
    }
    pa_threaded_mainloop* loop = m_mainloop.get();
    m_context.reset(pa_context_new(pa_threaded_mainloop_get_api(loop), "Korvane"));
    if (!m_context || pa_threaded_mainloop_start(loop) < 0) {
        error = "cannot start a PulseAudio client";
        m_context.reset();
        m_mainloop.reset();
        return false;
    }
    bool ready = false;
    {
        Lock lock(loop);
        pa_context* context = m_context.get();
        pa_context_set_state_callback(context, &CPulseConnection::OnState, loop);
        if (pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0) {
            error = ContextError(context);
        } else {
            Timeout timeout{loop, false};
            pa_time_event* event = pa_context_rttime_new(
                context, pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs) * 1000, &OnTimeout, &timeout);
            while (true) {
                const pa_context_state_t state = pa_context_get_state(context);
                if (state == PA_CONTEXT_READY) {
                    ready = true;
                    break;
                }
                if (!PA_CONTEXT_IS_GOOD(state)) {
                    error = ContextError(context);
                    break;
                }
                if (timeout.expired) {
                    error = "no answer from the sound server";
                    break;
                }
                pa_threaded_mainloop_wait(loop);
            }
            if (event)
                pa_threaded_mainloop_get_api(loop)->time_free(event);
        }
        if (!ready)
            m_context.reset();
    }
    if (!ready)
        m_mainloop.reset();
    return ready;
}

void CPulseConnection::Disconnect()
{
    std::lock_guard calls(m_calls);
    if (m_context) {
        Lock lock(m_mainloop.get());
        m_context.reset();
    }
    m_mainloop.reset();
}

bool CPulseConnection::IsConnected()
{
    std::lock_guard calls(m_calls);
    if (!m_context)
        return false;
    Lock lock(m_mainloop.get());
    return pa_context_get_state(m_context.get()) == PA_CONTEXT_READY;
}

bool CPulseConnection::Wait(pa_operation* operation)
{
    if (!operation)
        return false;
    OperationPtr owned(operation);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get())))
            return false;
        pa_threaded_mainloop_wait(m_mainloop.get());
    }
    return pa_operation_get_state(operation) == PA_OPERATION_DONE;
}

bool CPulseConnection::WaitStreamReady(pa_stream* stream, std::string& reason)
{
    while (true) {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY)
            return true;
        if (!PA_STREAM_IS_GOOD(state) || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context.get()))) {
            reason = pa_strerror(pa_context_errno(m_context.get()));
            return false;
        }
        pa_threaded_mainloop_wait(m_mainloop.get());
    }
}

std::string CPulseConnection::ServerString()
{
    std::lock_guard calls(m_calls);
    if (!m_context)
        return {};
    Lock lock(m_mainloop.get());
    const char* server = pa_context_get_server(m_context.get());
    return server ? server : "";
}

std::string CPulseConnection::DefaultSinkName()
{
    std::lock_guard calls(m_calls);
    if (!m_context)
        return {};
    Lock lock(m_mainloop.get());
    Reply<std::string> reply{m_mainloop.get()};
    auto onInfo = [](pa_context*, const pa_server_info* info, void* data) {
        auto* r = static_cast<Reply<std::string>*>(data);
        if (info && info->default_sink_name)
            r->value = info->default_sink_name;
        pa_threaded_mainloop_signal(r->mainloop, 0);
    };
    Wait(pa_context_get_server_info(m_context.get(), onInfo, &reply));
    return reply.value;
}

std::optional<uint32_t> CPulseConnection::FindSink(const std::string& name)
{
    std::lock_guard calls(m_calls);
    if (!m_context)
        return std::nullopt;
    Lock lock(m_mainloop.get());
    Reply<uint32_t> reply{m_mainloop.get()};
    auto onInfo = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* r = static_cast<Reply<uint32_t>*>(data);
        if (eol == 0 && info) {
            r->value = info->index;
            r->ok = true;
        }
        pa_threaded_mainloop_signal(r->mainloop, 0);
    };
    Wait(pa_context_get_sink_info_by_name(m_context.get(), name.c_str(), onInfo, &reply));
    return reply.ok ? std::optional<uint32_t>(reply.value) : std::nullopt;
}

std::optional<uint32_t> CPulseConnection::LoadModule(const std::string& name, const std::string& arguments,
                                                    std::string& error)
{
    std::lock_guard calls(m_calls);
    if (!m_context) {
        error = "not connected to a sound server";
        return std::nullopt;
    }
    Lock lock(m_mainloop.get());
    Reply<uint32_t> reply{m_mainloop.get(), PA_INVALID_INDEX};
    auto onLoaded = [](pa_context*, uint32_t index, void* data) {
        auto* r = static_cast<Reply<uint32_t>*>(data);
        r->value = index;
        r->ok = index != PA_INVALID_INDEX;
        pa_threaded_mainloop_signal(r->mainloop, 0);
    };
    Wait(pa_context_load_module(m_context.get(), name.c_str(), arguments.c_str(), onLoaded, &reply));
    if (!reply.ok) {
        error = name + ": " + ContextError(m_context.get());
        return std::nullopt;
    }
    return reply.value;
}

bool CPulseConnection::UnloadModule(uint32_t index)
{
    std::lock_guard calls(m_calls);
    if (!m_context)
        return false;
    Lock lock(m_mainloop.get());
    Reply<int> reply{m_mainloop.get()};
    Wait(pa_context_unload_module(m_context.get(), index, &OnSuccess, &reply));
    return reply.ok;
}

std::vector<uint32_t> CPulseConnection::ListModules()
{
    std::lock_guard calls(m_calls);
    if (!m_context)
        return {};
    Lock lock(m_mainloop.get());
    Reply<std::vector<uint32_t>> reply{m_mainloop.get()};
    auto onInfo = [](pa_context*, const pa_module_info* info, int eol, void* data) {
        auto* r = static_cast<Reply<std::vector<uint32_t>>*>(data);
        if (eol == 0 && info)
            r->value.push_back(info->index);
        else
            pa_threaded_mainloop_signal(r->mainloop, 0);
    };
    Wait(pa_context_get_module_info_list(m_context.get(), onInfo, &reply));
    return reply.value;
}

std::vector<ModuleInfo> CPulseConnection::ListModuleInfos()
{
    std::lock_guard calls(m_calls);
    if (!m_context)
        return {};
    Lock lock(m_mainloop.get());
    Reply<std::vector<ModuleInfo>> reply{m_mainloop.get()};
    auto onInfo = [](pa_context*, const pa_module_info* info, int eol, void* data) {
        auto* r = static_cast<Reply<std::vector<ModuleInfo>>*>(data);
        if (eol == 0 && info)
            r->value.push_back(ModuleInfo{info->index, info->name ? info->name : "",
                                          info->argument ? info->argument : ""});
        else
            pa_threaded_mainloop_signal(r->mainloop, 0);
    };
    Wait(pa_context_get_module_info_list(m_context.get(), onInfo, &reply));
    return reply.value;
}

std::vector<SinkInput> CPulseConnection::ListSinkInputs()
{
    std::lock_guard calls(m_calls);
    if (!m_context)
        return {};
    Lock lock(m_mainloop.get());
    Reply<std::vector<SinkInput>> reply{m_mainloop.get()};
    auto onInfo = [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
        auto* r = static_cast<Reply<std::vector<SinkInput>>*>(data);
        if (eol != 0 || !info) {
            pa_threaded_mainloop_signal(r->mainloop, 0);
            return;
        }
        SinkInput input;
        input.index = info->index;
        input.sink = info->sink;
        if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))
            input.pid = static_cast<pid_t>(std::strtol(pid, nullptr, 10));
        if (const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME))
            input.application = name;
        r->value.push_back(input);
    };
    Wait(pa_context_get_sink_input_info_list(m_context.get(), onInfo, &reply));
    return reply.value;
}

bool CPulseConnection::MoveSinkInput(uint32_t sinkInput, const std::string& sink)
{
    std::lock_guard calls(m_calls);
    if (!m_context)
        return false;
    Lock lock(m_mainloop.get());
    Reply<int> reply{m_mainloop.get()};
    Wait(pa_context_move_sink_input_by_name(m_context.get(), sinkInput, sink.c_str(), &OnSuccess, &reply));
    return reply.ok;
}

} // namespace pulse
