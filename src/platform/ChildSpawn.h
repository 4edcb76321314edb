#pragma once
// The one way this program starts a child process. Every child gets the
// default action for every signal and an empty signal mask (whatever this
// process catches, blocks or ignores), no descriptor of ours beyond its
// standard streams and the one it is handed, and no shell: the arguments reach
// the program exactly as given.
//
// Children are started with posix_spawn. A child bound to us (a parent-death
// signal) is the exception: the signal can only be armed by the child itself
// between fork and exec, and posix_spawn offers no such step.
//
// The purpose-named runners are built on this: CChildProcess (pipes of ours),
// RunProcessLines and CRedirector on top of it (tools and ffmpeg),
// SpawnBoundChild (children that die with us), StartDetachedProcess (programs
// that outlive us).
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A standard stream of the child that keeps ours.
inline constexpr int kInheritStream = -2;

struct ChildSpec {
    // The executable: a path, or a name looked up with FindProgram.
    std::string program;
    // argv, args[0] included.
    std::vector<std::string> args;
    // The whole environment ("NAME=value"); none: ours.
    std::optional<std::vector<std::string>> env;
    // Descriptors of ours that the child gets as its standard input, output and
    // error; -1: /dev/null; kInheritStream: ours.
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
    // Set: standard output and error both go to this file (created, or
    // emptied, mode 0600) instead.
    std::string outputPath;
    // A descriptor of ours handed to the child as the number passAs (both -1: none).
    int passFd = -1;
    int passAs = -1;
    // The child's process group: ours, one of its own (it leads it; terminal
    // signals of ours do not reach it), or a new session (no terminal at all).
    enum class Group { Ours, Own, Session } group = Group::Own;
    // Non-zero: the child gets this signal when the thread that started it
    // ends (the kernel ties the parent-death signal to the thread, not to the
    // process), and it does not start when we are already gone.
    int deathSignal = 0;
};

// Starts the child. Returns its process id, or -1 with an errno value in error
// (ENOENT when the program cannot be found; the reason exec failed when it
// failed). The child is reaped with waitpid by whoever owns it.
pid_t SpawnChild(const ChildSpec& spec, int& error);

} // namespace platform
