#pragma once
// The display number of a private X server of ours: which number to start it
// on, and when the server started there is known to hold that number.
//
// The server's own readiness report comes only once it is fully set up, some
// 50 ms after it was started. A client may connect as soon as the server's
// socket listens (it then waits for the server's reply), so whoever runs on the
// display can start while the server still initialises, provided the number is
// known to be ours by then.
//
// Nothing here connects to a server to find this out: a server that resets when
// its last client leaves would take such a look for a client and reset, and a
// client of its own that connects meanwhile would be dropped.
#include <sys/types.h>

namespace platform::x11 {

enum class DisplayListener {
    Nobody,   // nobody listens on the display's socket
    Process,  // the process asked about listens there
    Other,    // somebody else does
};

// What is known of a display number on this machine; scripted in tests.
class IDisplayProbe {
public:
    virtual ~IDisplayProbe() = default;
    // The process the lock file of the display names, when that process lives;
    // 0 when there is no lock file or its process has ended.
    virtual pid_t LiveLockHolder(int number) = 0;
    // Who listens on the display's socket, as seen from the process with id
    // server (0: anybody is somebody else).
    virtual DisplayListener Listener(int number, pid_t server) = 0;
};

// The machine's own state: the lock files /tmp/.X<n>-lock; the listening
// sockets the kernel lists (/proc/net/unix), for the display's abstract name
// and its file /tmp/.X11-unix/X<n>, and the sockets a process holds.
class CSystemDisplayProbe final : public IDisplayProbe {
public:
    pid_t LiveLockHolder(int number) override;
    DisplayListener Listener(int number, pid_t server) override;
};

// The highest display number a private server is started on.
constexpr int kLastDisplayNumber = 999;

// The first number from first up to last that no server holds or listens on;
// -1 when every one is held.
int ChooseDisplayNumber(IDisplayProbe& probe, int first, int last = kLastDisplayNumber);

enum class DisplayClaim {
    Pending,  // the server does not listen yet
    Ours,     // the server listens on the number: clients may connect
    Lost,     // the server has ended, or another one listens there (ours will end)
};

// Where the server with process id server, started on number, stands.
DisplayClaim CheckDisplayClaim(IDisplayProbe& probe, int number, pid_t server, bool serverRunning);

} // namespace platform::x11
