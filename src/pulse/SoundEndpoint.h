#pragma once
// Where this process's conversions take the office's sound: a null sink named
// for this process, on the user's sound server when one is reachable, else on a
// private daemon whose socket lies in a folder named for this process. Both
// names are fixed for the life of the process, so an office started once can
// play into the sink of every later conversion.
#include <string>
#include <vector>

namespace pulse {

// "korvane_<pid>"
std::string OwnSinkName();

// "${TMPDIR:-/tmp}/korvane-pulse-<uid>-<pid>", where the private daemon keeps
// its socket ("native") and state.
std::string PrivateDaemonFolder();
// "unix:<PrivateDaemonFolder()>/native"
std::string PrivateServerString();

// The server string of the user's sound server when it answers within
// timeoutMs, else empty. Never starts a server.
std::string ReachableUserServer(int timeoutMs);

// Environment entries for a child process (the office) whose sound must reach
// the conversion's sink: PULSE_SINK = OwnSinkName(), and PULSE_SERVER = the
// user's server (when reachable) followed by the private one, tried in turn by
// the client library.
std::vector<std::string> SoundClientEnvironment();

} // namespace pulse
