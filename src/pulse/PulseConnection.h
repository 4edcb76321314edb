#pragma once
// A connection to a PulseAudio server with a main loop thread of its own: loading
// and unloading modules, the server's sinks and the sink inputs of processes.
// Every call waits for the server's answer; none may be made from inside a
// callback of this connection's main loop.
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pulse/PulseHandles.h"

namespace pulse {

// A playback stream of the server.
struct SinkInput {
    uint32_t index = 0;
    uint32_t sink = 0;      // index of the sink it plays into
    pid_t pid = 0;          // of the client process, 0 when not known
    std::string application;
};

// A loaded module of the server.
struct ModuleInfo {
    uint32_t index = 0;
    std::string name;      // "module-null-sink", ...
    std::string argument;  // as it was loaded
};

class CPulseConnection {
public:
    CPulseConnection() = default;
    CPulseConnection(const CPulseConnection&) = delete;
    CPulseConnection& operator=(const CPulseConnection&) = delete;
    ~CPulseConnection() { Disconnect(); }

    // Connects to server (a server string such as "unix:/path"; empty = the
    // client library's default lookup). Never starts a server. False with a
    // reason in error when no connection is made within timeoutMs.
    bool Connect(const std::string& server, int timeoutMs, std::string& error);
    void Disconnect();
    bool IsConnected();

    // The server string of the connection as the server is reachable by other
    // clients.
    std::string ServerString();
    // Name of the server's default sink; empty when it has none.
    std::string DefaultSinkName();
    // Index of the sink of that name.
    std::optional<uint32_t> FindSink(const std::string& name);
    // Loads a module with its arguments; its index, or empty with the reason.
    std::optional<uint32_t> LoadModule(const std::string& name, const std::string& arguments, std::string& error);
    bool UnloadModule(uint32_t index);
    // Indexes of the loaded modules.
    std::vector<uint32_t> ListModules();
    // The loaded modules with their names and arguments.
    std::vector<ModuleInfo> ListModuleInfos();
    std::vector<SinkInput> ListSinkInputs();
    bool MoveSinkInput(uint32_t sinkInput, const std::string& sink);

    // For the streams of this connection (recorder, player).
    pa_threaded_mainloop* Mainloop() { return m_mainloop.get(); }
    pa_context* Context() { return m_context.get(); }

    // Holds the main loop's lock for a scope.
    class Lock {
    public:
        explicit Lock(pa_threaded_mainloop* m) : m_mainloop(m) { pa_threaded_mainloop_lock(m_mainloop); }
        ~Lock() { pa_threaded_mainloop_unlock(m_mainloop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // Waits (lock held) until the operation is done or the connection fails.
    // False when it did not complete.
    bool Wait(pa_operation* operation);
    // Waits (lock held) until a stream of this connection is ready; false with
    // the server's reason when the stream or the connection fails first. The
    // stream's state callback must signal the main loop.
    bool WaitStreamReady(pa_stream* stream, std::string& reason);

private:
    static void OnState(pa_context* context, void* self);

    MainloopPtr m_mainloop;
    ContextPtr m_context;
    std::recursive_mutex m_calls; // one caller at a time
};

} // namespace pulse
