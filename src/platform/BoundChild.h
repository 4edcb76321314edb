#pragma once
// Child programs whose lives are bound to this process: each is started with a
// parent-death signal (SIGKILL), so that it ends with us however we end, by a
// normal exit, a crash, the out-of-memory killer or SIGKILL.
//
// The kernel sends that signal when the *thread* that started the child ends,
// not the process. The children are therefore started by one thread of this
// module that lives as long as the process, whichever thread asks for them.
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct BoundChildSpec {
    std::string program;                // path of the executable
    std::vector<std::string> args;      // argv, args[0] included
    std::vector<std::string> env;       // the whole environment ("NAME=value")
    std::string outputPath;             // standard output and error go here; empty: /dev/null
    int passFd = -1;                    // a descriptor of ours handed to the child ...
    int passAs = -1;                    // ... as this number (both -1: none)
    bool ownGroup = true;               // the child leads a process group of its own
};

// Starts the child and returns its process id, or -1 with a reason in error.
// The child is reaped with waitpid by whoever owns it.
pid_t SpawnBoundChild(const BoundChildSpec& spec, std::string& error);

} // namespace platform
