// Programs started to outlive us (see DetachedProcess.h): SpawnChild in a new
// session, standard streams kept, and a thread that reaps the child.
#include "diagnostics/DetachedProcess.h"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/ChildSpawn.h"

namespace diagnostics {

int StartDetachedProcess(const std::vector<std::string>& args)
{
    if (args.empty() || args[0].empty())
        return ENOENT;
    platform::ChildSpec spec;
    spec.program = args[0];
    spec.args = args;
    spec.stdinFd = platform::kInheritStream;
    spec.stdoutFd = platform::kInheritStream;
    spec.stderrFd = platform::kInheritStream;
    spec.group = platform::ChildSpec::Group::Session;
    int error = 0;
    const pid_t pid = platform::SpawnChild(spec, error);
    if (pid < 0)
        return error;

    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // Without a thread the child stays a zombie until we exit; it still runs.
    }
    return 0;
}

} // namespace diagnostics
