#pragma once
// One initialisation of the sound hook: the conversion's null sink that the
// office plays into (on the user's sound server, or on a private daemon when
// none is reachable), an optional loopback of it to the user's output, and the
// recording of its monitor into "<tick>.wav" files of the work folder.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pulse/PulseConnection.h"
#include "pulse/PulseDaemon.h"
#include "pulse/PulsePlayer.h"
#include "pulse/PulseRecorder.h"

class CHookSession {
public:
    CHookSession() = default;
    CHookSession(const CHookSession&) = delete;
    CHookSession& operator=(const CHookSession&) = delete;
    ~CHookSession();

    // False with a reason; nothing of ours is left loaded or running then.
    bool Init(const std::string& workFolder, std::string& error);
    // Not muted: the sink is also heard on the user's default output (there is
    // none on a private daemon).
    bool Mute(bool mute, std::string& error);
    // On: a new recording starts (unless one runs). Off: the running one is
    // completed.
    bool EnableCapture(bool enable, std::string& error);
    // Completes the recording, unloads our modules, disconnects and stops the
    // private daemon. Everything is released even when it returns false (a
    // recording could not be completed).
    bool Free(std::string& error);

    // What Init did besides its work, for the engine's log (one line each).
    const std::vector<std::string>& Notes() const { return m_notes; }

private:
    std::string m_folder;
    std::string m_sinkName;
    std::string m_outputSink; // the user's default sink, empty on a private daemon
    std::unique_ptr<pulse::CPulseDaemon> m_daemon;
    pulse::CPulseConnection m_connection;
    std::unique_ptr<pulse::CPulsePlayer> m_keepAlive; // silence: an idle sink's monitor delivers nothing
    std::unique_ptr<pulse::CPulseRecorder> m_listener;  // keeps the monitor delivering
    std::unique_ptr<pulse::CPulseRecorder> m_recorder;
    std::optional<uint32_t> m_sinkModule;
    std::optional<uint32_t> m_loopbackModule;
    std::vector<std::string> m_notes;
};
