// The display number a private server is started on, and when that server is
// known to hold it.
#include <gtest/gtest.h>

#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "platform/FileUtils.h"
#include "x11/DisplayClaim.h"

namespace {

using platform::x11::DisplayClaim;
using platform::x11::DisplayListener;

// Display numbers as scripted: live lock holders and listeners by number.
class ScriptedProbe : public platform::x11::IDisplayProbe {
public:
    std::map<int, pid_t> locks;
    std::map<int, pid_t> listeners;

    pid_t LiveLockHolder(int number) override { return locks.count(number) ? locks[number] : 0; }
    DisplayListener Listener(int number, pid_t server) override
    {
        if (!listeners.count(number))
            return DisplayListener::Nobody;
        return server > 0 && listeners[number] == server ? DisplayListener::Process : DisplayListener::Other;
    }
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
        {"several taken", {{1, 500}}, {{0, 400}, {2, 600}}, 0, 999, 3},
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

UniqueFd BoundSocket(const std::string& name, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + (abstract ? 1 : 0), name.size());
    UniqueFd fd = AdoptFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
    if (!fd || ::bind(*fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return {};
    return fd;
}

// The system's probe against sockets and a lock file of this test's own, on
// numbers nobody uses.
TEST(DisplayClaim, TheSystemProbeTellsWhoListensAndWhoseLockLives)
{
    platform::x11::CSystemDisplayProbe probe;
    const int number = platform::x11::ChooseDisplayNumber(probe, 700);
    ASSERT_GE(number, 0);
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);

    // The display's abstract socket: bound it is nobody yet, listening it is
    // this process's, and anybody else's for another.
    {
        const UniqueFd socket = BoundSocket(path, true);
        ASSERT_TRUE(socket);
        EXPECT_EQ(probe.Listener(number, getpid()), DisplayListener::Nobody);
        ASSERT_EQ(::listen(*socket, 4), 0);
        EXPECT_EQ(probe.Listener(number, getpid()), DisplayListener::Process);
        EXPECT_EQ(probe.Listener(number, getppid()), DisplayListener::Other);
        EXPECT_NE(platform::x11::ChooseDisplayNumber(probe, number), number);
    }
    EXPECT_EQ(probe.Listener(number, getpid()), DisplayListener::Nobody);

    // A socket file whose server ended abruptly holds nothing.
    struct stat folder {};
    if (stat("/tmp/.X11-unix", &folder) == 0 && access("/tmp/.X11-unix", W_OK) == 0) {
        ASSERT_TRUE(BoundSocket(path, false));
        EXPECT_EQ(probe.Listener(number, 0), DisplayListener::Nobody);
        std::remove(path.c_str());
    }

    // A lock file names its server while that lives; one of a server that
    // ended is no hold.
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    ASSERT_EQ(probe.LiveLockHolder(number), 0);
    std::ofstream(lock) << "      " << getpid() << "\n";
    EXPECT_EQ(probe.LiveLockHolder(number), getpid());
    std::ofstream(lock) << "2147483600\n";
    EXPECT_EQ(probe.LiveLockHolder(number), 0);
    std::remove(lock.c_str());
}

} // namespace
