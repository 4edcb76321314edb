#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "diagnostics/MachineInfo.h"
#include "support/LogTestSupport.h"

using namespace diagnostics;
using namespace logtest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

namespace {

TEST(MachineInfoTest, OsNameFromOsRelease)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Arch Linux'\n", "Arch Linux"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ bye\"\n", "Say \"hi\" \\ bye"},
        {"NAME=Alpine\n", "Alpine"},
        {"ID=x\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsPrettyName(c.text), c.expected) << c.text;
}

TEST(MachineInfoTest, ArchitectureLines)
{
    EXPECT_EQ(ArchitectureLine("x86_64"), "\tArchitecture: x64 (AMD or Intel)");
    EXPECT_EQ(ArchitectureLine("i686"), "\tArchitecture: x86");
    EXPECT_EQ(ArchitectureLine("i386"), "\tArchitecture: x86");
    EXPECT_EQ(ArchitectureLine("ia64"), "\tArchitecture: Intel Itanium Processor Family (IPF)");
    EXPECT_EQ(ArchitectureLine("aarch64"), "\tArchitecture: Unknown architecture.");
}

TEST(MachineInfoTest, ProcessorSpeedFromCpuinfo)
{
    EXPECT_EQ(CpuMhz("processor\t: 0\nmodel name\t: X\ncpu MHz\t\t: 2894.562\n\nprocessor\t: 1\ncpu MHz\t\t: 800.000\n"),
              2894);
    EXPECT_EQ(CpuMhz("processor\t: 0\nBogoMIPS\t: 48.00\n"), std::nullopt);
}

TEST(MachineInfoTest, MemoryLinesInMegabytes)
{
    const char* meminfo = "MemTotal:        8388608 kB\n"
                          "MemFree:          100000 kB\n"
                          "MemAvailable:    2097152 kB\n"
                          "Buffers:           10000 kB\n"
                          "Cached:          1000000 kB\n"
                          "SwapTotal:       1048576 kB\n"
                          "SwapFree:         524288 kB\n";
    auto status = ParseMemInfo(meminfo);
    ASSERT_TRUE(status);
    EXPECT_THAT(MemoryLines(*status),
                ElementsAre("\tMemory Load: 75 %", "\tTotal Physical Memory: 8192 MB", "\tAvailable Pysical Memory: 2048 MB",
                            "\tTotal Virtual Memory: 9216 MB", "\tAvailable Extended Virtual: 0 MB",
                            "\tAvailable Virt Memory: 2560 MB", "\tTotal Page File: 1024 MB",
                            "\tAvailable Page File: 512 MB"));

    // Kernels without MemAvailable: free memory plus caches.
    auto old = ParseMemInfo("MemTotal: 4194304 kB\nMemFree: 1048576 kB\nBuffers: 0 kB\nCached: 1048576 kB\n");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->availablePhysical, 2048ull << 20);
    EXPECT_EQ(MemoryLines(*old)[0], "\tMemory Load: 50 %");

    EXPECT_FALSE(ParseMemInfo("garbage\n"));
}

TEST(MachineInfoTest, DrivesAreLocalDiskFileSystemsOnly)
{
    const char* mounts = "sysfs /sys sysfs rw,nosuid 0 0\n"
                         "proc /proc proc rw 0 0\n"
                         "/dev/sda2 /home ext4 rw,relatime 0 0\n"
                         "/dev/sda2 / ext4 rw,relatime 0 0\n"
                         "tmpfs /tmp tmpfs rw 0 0\n"
                         "overlay /var/lib/docker/x overlay rw 0 0\n"
                         "server:/export /mnt/nfs nfs4 rw 0 0\n"
                         "//nas/share /mnt/smb cifs rw 0 0\n"
                         "/dev/sr0 /media/u/CDROM iso9660 ro 0 0\n"
                         "/dev/sr1 /media/u/DVD udf ro 0 0\n"
                         "/dev/loop3 /snap/core squashfs ro 0 0\n"
                         "/dev/sdb1 /media/u/My\\040Stick vfat rw 0 0\n"
                         "/dev/mapper/vg-data /srv/data xfs rw 0 0\n"
                         "truncated-line\n";
    std::vector<std::pair<std::string, std::string>> found;
    for (const LocalDrive& d : LocalDrives(mounts))
        found.emplace_back(d.device, d.mountPoint);
    EXPECT_THAT(found, ElementsAre(std::pair<std::string, std::string>("/dev/sda2", "/"),
                                   std::pair<std::string, std::string>("/dev/sdb1", "/media/u/My Stick"),
                                   std::pair<std::string, std::string>("/dev/mapper/vg-data", "/srv/data")));
}

using MachineBlocksTest = LogFixture;

TEST_F(MachineBlocksTest, BlocksOfThisMachine)
{
    const char* display = std::getenv("DISPLAY");
    std::string savedDisplay = display ? display : "";
    unsetenv("DISPLAY");
    ASSERT_TRUE(OpenLog(logPath));
    LogOSVersionInfo();
    LogProcessorInfo();
    LogDisplayInfo();
    LogMemoryInfo();
    CloseLog();
    if (display)
        setenv("DISPLAY", savedDisplay.c_str(), 1);

    auto lines = ReadLog(logPath).lines;
    ASSERT_GE(lines.size(), 23u);
    EXPECT_EQ(lines[1], "--- OS Version Info ---");
    EXPECT_THAT(lines[2], MatchesRegex("\tOperating system: .+"));
    EXPECT_THAT(lines[3], MatchesRegex("\tBuild: [0-9]+\\..+"));
    EXPECT_THAT(lines[4], MatchesRegex("\tService pack: .+"));
    EXPECT_EQ(lines[5], "--- Processor info ---");
    EXPECT_THAT(lines[6], MatchesRegex("\tArchitecture: .+"));
    EXPECT_THAT(lines[7], MatchesRegex("\tNumber of processors: [1-9][0-9]*"));
    EXPECT_EQ(lines[8], "\tOEM ID: 0");
    EXPECT_THAT(lines[9], MatchesRegex("\t(Proccessor speed: [0-9]+ MHz|.+)"));
    EXPECT_EQ(lines[10], "--- Display info ---");
    EXPECT_EQ(lines[11], "\tNumber of monitors: 0");
    EXPECT_EQ(lines[12], "--- Memory info ---");
    EXPECT_THAT(lines[13], MatchesRegex("\tMemory Load: [0-9]+ %"));
    EXPECT_THAT(lines[14], MatchesRegex("\tTotal Physical Memory: [1-9][0-9]* MB"));
    EXPECT_THAT(lines[20], MatchesRegex("\tAvailable Page File: [0-9]+ MB"));
    for (size_t i = 21; i + 1 < lines.size(); ++i)
        EXPECT_THAT(lines[i], MatchesRegex("\tDrive /.* - (Fixed|Removable); Available [0-9]+ MB"));
}

} // namespace
