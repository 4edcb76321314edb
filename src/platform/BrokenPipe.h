#pragma once
// Every program of ours calls ReportBrokenPipesAsErrors first thing in main: a
// write to a peer that has gone (the office's end of its connection, a child's
// pipe, a socket, a closed standard output) then fails with EPIPE, which the
// writer sees and handles, instead of raising SIGPIPE, whose default action
// ends the whole program at once, without a message, a clean-up or a crash
// report.

namespace platform {

// SIGPIPE gets a handler that does nothing, rather than being ignored: an
// ignored signal stays ignored across exec, a caught one goes back to its
// default, so every program we start (by any means: posix_spawn, fork and exec,
// popen, system, Qt) still gets the SIGPIPE it expects. Returns false when the
// handler could not be set.
bool ReportBrokenPipesAsErrors();

} // namespace platform
