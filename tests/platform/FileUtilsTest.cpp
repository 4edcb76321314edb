// The platform's file helpers and the message pump of threads.
#include "platform/FileUtils.h"
#include "platform/MessagePump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/HResult.h"
#include "platform/Thread.h"

namespace fs = std::filesystem;

namespace {

class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "engine_utils_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern + "/";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Write(const std::string& name, size_t bytes)
    {
        std::string path = m_dir + name;
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path;
    }

    std::string m_dir;
};

} // namespace

TEST_F(FileUtilsTest, FolderExistsOnlyForFoldersAndKeepsTheCurrentDirectory)
{
    const std::string file = Write("deck.pptx", 3);
    fs::create_directory(m_dir + "sub folder");
    const fs::path cwd = fs::current_path();

    struct Case {
        std::string path;
        bool expected;
    };
    const Case cases[] = {
        {m_dir, true},
        {m_dir.substr(0, m_dir.size() - 1), true},
        {m_dir + "sub folder", true},
        {file, false},
        {m_dir + "missing", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderExists(c.path), c.expected) << c.path;
    EXPECT_EQ(fs::current_path(), cwd);
}

TEST_F(FileUtilsTest, ModuleFolderHoldsTheRunningProgram)
{
    const std::string folder = GetModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::is_regular_file(folder + program_invocation_short_name));
}

TEST_F(FileUtilsTest, FileSizeIsTheLowHalfAndZeroWhenUnknown)
{
    // A sparse file just over 4 GiB costs no disk space.
    const std::string big = m_dir + "big.avi";
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t{1} << 32) + 7), 0);
    close(fd);

    struct Case {
        std::string path;
        uint32_t expected;
    };
    const Case cases[] = {
        {Write("five.wav", 5), 5},
        {Write("empty.wav", 0), 0},
        {big, 7},
        {m_dir + "missing.wav", 0},
        {m_dir, 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFileSize32(c.path), c.expected) << c.path;
}

// A folder opens but cannot be read, as the /proc entries of a process that
// ends while they are read: the stream library threw there, which stopped the
// office's start.
TEST_F(FileUtilsTest, WholeFileIsReadAndAnUnreadableOneIsEmptyWithoutAThrow)
{
    std::string bytes(10000, 'x');
    bytes[5000] = '\0';
    const std::string path = m_dir + "cmdline";
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(ReadWholeFile(path), bytes);

    for (const std::string& unreadable : {m_dir, m_dir + "missing"})
        EXPECT_EQ(ReadWholeFile(unreadable), "") << unreadable;

    // A /proc file tells no size, and this one is longer than a first read.
    const std::string maps = ReadWholeFile("/proc/self/maps");
    EXPECT_GT(maps.size(), 4096u);
    EXPECT_NE(maps.find("[stack]"), std::string::npos);
    EXPECT_EQ(maps.back(), '\n');
}

TEST(FileUtilsPathTest, FileTitleIsTheNameWithoutFolderAndExtension)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/ann/Talks/Quarterly review.pptx", "Quarterly review"},
        {"talk.ppt", "talk"},
        {"/a.b/c", "c"},                 // a dot in a folder is no extension
        {"/x/archive.tar.gz", "archive.tar"},
        {"/x/.hidden", ".hidden"},
        {"/x/name.", "name"},
        {"/x/", ""},
        {"/x/Präsentation.odp", "Präsentation"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFileTitle(c.path), c.expected) << c.path;
}

TEST(FileUtilsPathTest, AnsiPathNeverOverrunsItsBuffer)
{
    struct Guarded {
        char buffer[ANSI_PATH_SIZE];
        char guard[8];
    };
    const std::string fits(ANSI_PATH_SIZE - 1, 'a');
    const std::string tooLong(ANSI_PATH_SIZE, 'b');
    // 258 ASCII bytes then "é": the two-byte character would end at byte 260.
    const std::string splitChar = std::string(ANSI_PATH_SIZE - 2, 'c') + "\xC3\xA9";

    struct Case {
        std::string path;
        bool result;
        std::string expected;
    };
    const Case cases[] = {
        {"/tmp/Korvane/Übersicht.wav", true, "/tmp/Korvane/Übersicht.wav"},
        {fits, true, fits},
        {tooLong, false, tooLong.substr(0, ANSI_PATH_SIZE - 1)},
        {splitChar, false, splitChar.substr(0, ANSI_PATH_SIZE - 2)},
    };
    for (const Case& c : cases) {
        Guarded g;
        std::memset(&g, 0x5A, sizeof(g));
        EXPECT_EQ(ToAnsiPath(c.path, g.buffer), c.result);
        EXPECT_EQ(std::string(g.buffer), c.expected);
        EXPECT_EQ(std::string(g.guard, sizeof(g.guard)), std::string(sizeof(g.guard), 0x5A));
    }
    char small[4];
    EXPECT_FALSE(ToAnsiPath("/tmp", small, sizeof(small)));
    EXPECT_STREQ(small, "/tm");
}

namespace {

constexpr uint32_t MSG_PUMPED = WM_APP + 20;
constexpr uint32_t MSG_NESTED = WM_APP + 21;

// Pumps its queue from InitInstance, as the PowerPoint threads do after starting
// the show, with a quit request already waiting.
class PumpingThread : public platform::CWinThread {
public:
    std::vector<uintptr_t> handledInPump;
    std::vector<uintptr_t> handledInLoop;

protected:
    bool InitInstance() override
    {
        const platform::ThreadId self = platform::GetCurrentThreadId();
        platform::PostThreadMessage(self, MSG_PUMPED, 1, 0);
        platform::PostThreadMessage(self, MSG_NESTED, 2, 0);
        platform::PostQuitMessage(5);
        m_inPump = true;
        PumpMessages();
        m_inPump = false;
        return true;
    }
    bool OnThreadMessage(const platform::Message& msg) override
    {
        (m_inPump ? handledInPump : handledInLoop).push_back(msg.wParam);
        if (msg.message == MSG_NESTED) {
            platform::PostThreadMessage(platform::GetCurrentThreadId(), MSG_PUMPED, 3, 0);
            PumpMessages(); // a handler that pumps again must not hang
        }
        return true;
    }

private:
    bool m_inPump = false;
};

} // namespace

TEST(PumpMessagesTest, DispatchesThroughTheThreadsMessageMapAndKeepsTheQuit)
{
    PumpingThread thread;
    ASSERT_TRUE(thread.CreateThread(false));
    ASSERT_TRUE(thread.Wait(5000)) << "the quit request was lost in the pump";
    EXPECT_EQ(thread.handledInPump, (std::vector<uintptr_t>{1, 2, 3}));
    EXPECT_TRUE(thread.handledInLoop.empty());
}

TEST(PumpMessagesTest, DropsMessagesOfPlainThreads)
{
    std::thread([] {
        platform::PostThreadMessage(platform::GetCurrentThreadId(), MSG_PUMPED, 1, 0);
        platform::PostThreadMessage(platform::GetCurrentThreadId(), MSG_PUMPED, 2, 0);
        PumpMessages();
        platform::Message msg;
        EXPECT_FALSE(platform::PeekMessage(msg, false));
    }).join();
}
