// The private X server: the display number it is started on when another
// server takes that number between our look and our start, and its end.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>

#include <memory>
#include <string>

#include "x11/DisplayClaim.h"
#include "x11/XvfbServer.h"
#include "support/ForeignXServer.h"

namespace {

using platform::x11::CSystemDisplayProbe;

// The machine as it is, except that the first look at one number misses the
// server there: it came up just after the look.
class LateProbe : public platform::x11::IDisplayProbe {
public:
    explicit LateProbe(int late) : m_late(late) {}
    pid_t LiveLockHolder(int number) override { return m_system.LiveLockHolder(number); }
    platform::x11::DisplayListener Listener(int number, pid_t server) override
    {
        if (number == m_late && !m_looked) {
            m_looked = true;
            return platform::x11::DisplayListener::Nobody;
        }
        return m_system.Listener(number, server);
    }

private:
    CSystemDisplayProbe m_system;
    const int m_late;
    bool m_looked = false;
};

bool Answers(const std::string& display)
{
    Display* d = XOpenDisplay(display.c_str());
    if (d)
        XCloseDisplay(d);
    return d != nullptr;
}

TEST(XvfbServer, ANumberTakenAfterTheLookGoesToTheOtherServerAndOursTakesTheNext)
{
    CSystemDisplayProbe system;
    const int taken = platform::x11::ChooseDisplayNumber(system, 0);
    ASSERT_GE(taken, 0);
    test_support::ForeignXServer other(taken);
    ASSERT_TRUE(other.Ready());

    LateProbe probe(taken);
    platform::x11::CXvfbServer server(&probe);
    std::string error;
    ASSERT_TRUE(server.Start(640, 480, 30000, error)) << error;
    const std::string ours = server.Display();
    ASSERT_FALSE(ours.empty());
    EXPECT_NE(ours, ":" + std::to_string(taken));
    EXPECT_EQ(system.Listener(std::stoi(ours.substr(1)), server.Pid()), platform::x11::DisplayListener::Process);
    EXPECT_TRUE(Answers(ours));
    // The other server was left alone.
    EXPECT_EQ(system.Listener(taken, other.Pid()), platform::x11::DisplayListener::Process);
    EXPECT_TRUE(Answers(":" + std::to_string(taken)));

    // Once stopped, nothing of ours runs or listens.
    const pid_t pid = server.Pid();
    server.Stop();
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_EQ(system.Listener(std::stoi(ours.substr(1)), 0), platform::x11::DisplayListener::Nobody);
}

} // namespace
