// The display number a private server is started on, and when that server is
// known to hold it.
#include <gtest/gtest.h>

#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "platform/FileUtils.h"
#include "platform/x11/DisplayClaim.h"

namespace {

using platform::x11::DisplayClaim;

// Display numbers as scripted: live lock holders and listeners by number.
class ScriptedProbe : public platform::x11::IDisplayProbe {
public:
    std::map<int, pid_t> locks;
    std::map<int, pid_t> listeners;

    pid_t LiveLockHolder(int number) override { return locks.count(number) ? locks[number] : 0; }
    pid_t Listener(int number) override { return listeners.count(number) ? listeners[number] : 0; }
};

TEST(DisplayClaim, TheFirstNumberNobodyHoldsOrListensOnIsChosen)
{
    struct Case {
        const char* what;
        std::map<int, pid_t> locks, listeners;
        int first, last;
        int chosen;
    } cases[] = {
        {"nothing there", {}, {}, 0, 999, 0},
        {"a server without a lock file", {}, {{0, 400}}, 0, 999, 1},
        {"a lock whose server does not listen yet", {{0, 400}}, {}, 0, 999, 1},
        {"a listener that cannot be told", {}, {{0, -1}}, 0, 999, 1},
        {"several taken", {{1, 500}}, {{0, 400}, {2, -1}}, 0, 999, 3},
        {"the look starts where the server was before", {}, {}, 7, 999, 7},
        {"every number held", {{3, 500}}, {{4, 400}}, 3, 4, -1},
    };
    for (const Case& c : cases) {
        ScriptedProbe probe;
        probe.locks = c.locks;
        probe.listeners = c.listeners;
        EXPECT_EQ(platform::x11::ChooseDisplayNumber(probe, c.first, c.last), c.chosen) << c.what;
    }
}

TEST(DisplayClaim, OnlyOurOwnListenerMakesTheNumberOurs)
{
    constexpr pid_t kOurs = 1234;
    struct Case {
        const char* what;
        bool running;
        pid_t lock, listener;
        DisplayClaim claim;
    } cases[] = {
        {"not listening yet", true, 0, 0, DisplayClaim::Pending},
        {"a lock of ours is not enough: clients would be refused", true, kOurs, 0, DisplayClaim::Pending},
        {"listening", true, kOurs, kOurs, DisplayClaim::Ours},
        {"another server listens there", true, 0, 999, DisplayClaim::Lost},
        {"somebody listens who cannot be told", true, 0, -1, DisplayClaim::Pending},
        {"our server ended", false, 0, 0, DisplayClaim::Lost},
        {"our server ended, its number kept by a newcomer of its id", false, 0, kOurs, DisplayClaim::Lost},
    };
    for (const Case& c : cases) {
        ScriptedProbe probe;
        if (c.lock)
            probe.locks[5] = c.lock;
        if (c.listener)
            probe.listeners[5] = c.listener;
        EXPECT_EQ(platform::x11::CheckDisplayClaim(probe, 5, kOurs, c.running), c.claim) << c.what;
    }
}

// The system's probe against a socket and a lock file of this test's own, on
// a number nobody uses.
TEST(DisplayClaim, TheSystemProbeNamesTheListenerAndTheLiveLockHolder)
{
    platform::x11::CSystemDisplayProbe probe;
    const int number = platform::x11::ChooseDisplayNumber(probe, 700);
    ASSERT_GE(number, 0);
    EXPECT_EQ(probe.Listener(number), 0);

    // Listening on the display's abstract socket, as an X server does.
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, name.size());
    const UniqueFd socket = AdoptFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(socket);
    ASSERT_EQ(::bind(*socket, reinterpret_cast<const sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0);
    ASSERT_EQ(::listen(*socket, 4), 0);
    EXPECT_EQ(probe.Listener(number), getpid());
    EXPECT_NE(platform::x11::ChooseDisplayNumber(probe, number), number);

    // A lock file names its server while that lives; one of a server that
    // ended is no hold.
    const std::string lock = "/tmp/.X" + std::to_string(number + 1) + "-lock";
    ASSERT_EQ(probe.LiveLockHolder(number + 1), 0);
    std::ofstream(lock) << "      " << getpid() << "\n";
    EXPECT_EQ(probe.LiveLockHolder(number + 1), getpid());
    std::ofstream(lock) << "2147483600\n";
    EXPECT_EQ(probe.LiveLockHolder(number + 1), 0);
    std::remove(lock.c_str());
}

} // namespace
