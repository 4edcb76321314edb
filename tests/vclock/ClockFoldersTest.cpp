// The clock folders a killed run leaves behind: a later run removes those of
// ours whose owner is gone (also when its process id went to another process
// since), and nothing else.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"
#include "vclock/ClockFolders.h"
#include "vclock/ClockProtocol.h"
#include "vclock/VirtualClock.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPrefix[] = "korvane-clock-";

// A process that has ended and been reaped: its id names nobody now.
pid_t GonePid()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// A clock folder as a controller leaves it: the block names its owner.
void MakeFolder(const fs::path& folder, pid_t owner, uint64_t start, uint64_t magic = vclock::kMagic)
{
    fs::create_directories(folder);
    vclock::ClockBlock block{};
    block.magic = magic;
    block.version = vclock::kVersion;
    block.ownerPid = static_cast<uint32_t>(owner);
    block.ownerStart = start;
    std::ofstream(folder / vclock::kBlockFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(&block), sizeof block);
}

TEST(ClockFolders, OnlyOurFoldersWhoseOwnerIsGoneAreRemoved)
{
    test_support::TempDir dir;
    // A living owner: a child that waits.
    const pid_t living = fork();
    if (living == 0) {
        pause();
        _exit(0);
    }
    const uint64_t livingStart = vclock::ProcessStartTicks(living);
    ASSERT_NE(livingStart, 0u);
    const pid_t gone = GonePid();
    auto named = [&](pid_t pid) { return dir.Path() / (kPrefix + std::to_string(pid)); };

    struct Case {
        const char* what;
        fs::path folder;
        pid_t owner;
        uint64_t start;
        uint64_t magic;
        bool removed;
    };
    const Case cases[] = {
        {"owner gone", named(gone), gone, 12345, vclock::kMagic, true},
        {"owner runs", named(living), living, livingStart, vclock::kMagic, false},
        {"its id went to another process", named(living), living, livingStart + 1, vclock::kMagic, true},
        {"not our block", named(gone), gone, 12345, 0x1234, false},
        {"the block names another process", named(gone), living, livingStart + 1, vclock::kMagic, false},
        {"not our name", dir.Path() / ("other-" + std::to_string(gone)), gone, 12345, vclock::kMagic, false},
        {"ours, of this process", named(getpid()), getpid(), 1, vclock::kMagic, false},
    };
    for (const Case& c : cases) {
        MakeFolder(c.folder, c.owner, c.start, c.magic);
        const int removed = vclock::RemoveAbandonedClockFolders(dir.Path().string(), kPrefix);
        EXPECT_EQ(removed, c.removed ? 1 : 0) << c.what;
        EXPECT_NE(fs::exists(c.folder), c.removed) << c.what;
        std::error_code ec;
        fs::remove_all(c.folder, ec);
    }
    kill(living, SIGKILL);
    waitpid(living, nullptr, 0);
}

TEST(ClockFolders, AClockNamesItsOwnProcessAndAnEndedOneIsNotRunning)
{
    test_support::TempDir dir;
    std::string error;
    auto clock = vclock::CVirtualClock::Create(dir.Str() + kPrefix + std::to_string(getpid()), error);
    ASSERT_TRUE(clock) << error;
    // The folder of a running controller stays.
    EXPECT_EQ(vclock::RemoveAbandonedClockFolders(dir.Path().string(), kPrefix), 0);
    EXPECT_TRUE(fs::exists(clock->Folder()));
    EXPECT_NE(vclock::ProcessStartTicks(getpid()), 0u);
    // A child that has ended but is not reaped yet holds only its id.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
    EXPECT_EQ(vclock::ProcessStartTicks(child), 0u);
    waitpid(child, nullptr, 0);
}

} // namespace
