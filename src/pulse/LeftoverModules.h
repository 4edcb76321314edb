#pragma once
// Modules that a conversion of ours loaded into a sound server and that its
// process, killed before it could unload them, left behind: the null sink
// named for the process ("korvane_<pid>") and the loopback from its monitor.
// A new conversion unloads those of processes that are gone.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pulse/PulseConnection.h"

namespace pulse {

// The process a module of ours was loaded for: a "module-null-sink" whose
// sink_name is "korvane_<pid>", or a "module-loopback" whose source is
// "korvane_<pid>.monitor". Empty for every other module.
std::optional<pid_t> OwnerOfOurModule(const std::string& name, const std::string& argument);

// Whether a process of that id exists (one of another user counts).
bool ProcessExists(pid_t pid);

// Unloads the modules of ours whose process is gone (isAlive false); returns a
// line for the log for each module unloaded.
std::vector<std::string> UnloadLeftoverModules(CPulseConnection& connection,
                                               const std::function<bool(pid_t)>& isAlive = ProcessExists);

} // namespace pulse
