// SIGPIPE turned into EPIPE for the whole program (see BrokenPipe.h).
#include "platform/BrokenPipe.h"

#include <signal.h>

namespace platform {

namespace {

// The write that raised the signal fails with EPIPE once this returns.
void OnBrokenPipe(int) {}

} // namespace

bool ReportBrokenPipesAsErrors()
{
    struct sigaction action {};
    action.sa_handler = OnBrokenPipe;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGPIPE, &action, nullptr) == 0;
}

} // namespace platform
