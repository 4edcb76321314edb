#pragma once
// Starts a program without a shell and without waiting for it: the arguments go
// to the program as they are, so paths with spaces, quotes or shell characters
// are safe. The program runs in a session of its own and inherits no descriptor
// beyond standard input, output and error; a background thread reaps it.
#include <string>
#include <vector>

namespace diagnostics {

// args[0] is looked up as platform::FindProgram does (our folder, then PATH).
// Returns 0 when the program was started, else the errno value that tells why not.
int StartDetachedProcess(const std::vector<std::string>& args);

} // namespace diagnostics
