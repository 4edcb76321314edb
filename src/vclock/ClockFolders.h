// The clock folders that controllers leave behind when they end without
// removing their own (killed, or stopped at once): each folder names its
// owner's process id, and its clock block names the owner again with the
// process's start time, so that a later controller tells an abandoned folder
// from a living one, also when the id went to another process since.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vclock {

// When process pid started (clock ticks after boot, field 22 of
// /proc/PID/stat); 0 when no such process runs.
std::uint64_t ProcessStartTicks(pid_t pid);

// Removes the folders in parent named prefix followed by a process id whose
// owner is gone: the folder is this user's, its clock block is one of ours
// (magic, version and size) and names the same process id, and no process of
// that id runs, or one that started at another time. Anything else is left as
// it is. The number of folders removed.
int RemoveAbandonedClockFolders(const std::string& parent, const std::string& prefix);

} // namespace vclock
