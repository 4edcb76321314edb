// Frames per slide of the still-picture conversion, and the file moves of the
// output stage.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/ConversionNoAnimations.h"
#include "engine/SingleConversion.h"

namespace fs = std::filesystem;

namespace {

TEST(SlideFrames, SlideTimeElseTransitionTimeTimesRateTruncated)
{
    struct Case {
        double slide, transition, fps;
        int64_t frames;
    };
    const Case cases[] = {
        {2.5, 6, 25, 62},      // truncated, not rounded
        {2.5, 6, 29.97, 74},
        {0, 6, 25, 150},       // no own time: the transition time
        {0.001, 6, 25, 150},   // a millisecond is no time of its own
        {0.02, 6, 25, 0},      // below one frame (the writer still puts one down)
        {3, 1, 25, 75},        // exact products stay whole
        {2.2, 1, 25, 55},      // 2.2 x 25 is 54.999... in binary
        {1, 1, 29.97, 29},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CConversionNoAnimations::GetSlideFrames(c.slide, c.transition, c.fps), c.frames)
            << c.slide << " s, " << c.transition << " s, " << c.fps << " fps";
}

TEST(MediaTimeShift, ExactTimesStayAndLateOnesMoveEarlierButNotBeforeTheStart)
{
    struct Case {
        bool exact;
        int64_t first, shift;
    };
    const Case cases[] = {
        {true, 0, 0}, {true, 4000, 0}, {true, 499, 0},  // our own notes: as they are
        {false, 4000, -499}, {false, 500, -499},        // a late hook's: half a second earlier
        {false, 499, -498}, {false, 0, 1},              // ... with the first at 1 ms at the earliest
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetMediaTimeShift(c.exact, c.first), c.shift) << c.exact << " " << c.first;
}

TEST(OutputExtension, DvdFilesAreMpg)
{
    AVFileParams params;
    params.format = "dvd";
    EXPECT_EQ(GetOutputExtension(params), "mpg");
    params.format = "mp4";
    EXPECT_EQ(GetOutputExtension(params), "mp4");
}

class MoveFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_a = MakeFolder("/tmp");
        if (fs::is_directory("/dev/shm"))
            m_b = MakeFolder("/dev/shm");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_a, ec);
        if (!m_b.empty())
            fs::remove_all(m_b, ec);
    }
    static std::string MakeFolder(const std::string& base)
    {
        std::string templ = base + "/korvane-move-XXXXXX";
        return mkdtemp(templ.data()) ? templ : std::string();
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static bool SameFileSystem(const std::string& a, const std::string& b)
    {
        struct stat sa {}, sb {};
        return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
    }
    std::string m_a, m_b;
};

TEST_F(MoveFileTest, AcrossFileSystemsTheWholeFileArrivesAndTheSourceGoes)
{
    if (m_b.empty() || SameFileSystem(m_a, m_b))
        GTEST_SKIP() << "no second file system here";
    std::string content(3 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 131 % 251);
    const std::string from = m_a + "/capture.avi";
    std::ofstream(from, std::ios::binary) << content;
    const std::string to = m_b + "/talk.avi";
    ASSERT_EQ(MoveFileSafely(from, to), S_OK);
    EXPECT_EQ(Read(to), content);
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(MoveFileTest, AFailedMoveKeepsTheSource)
{
    const std::string from = m_a + "/capture.avi";
    std::ofstream(from, std::ios::binary) << "picture";
    // Into a folder that does not exist, on the same and on another file system.
    EXPECT_EQ(MoveFileSafely(from, m_a + "/missing/talk.avi"), E_FAIL);
    if (!m_b.empty()) {
        EXPECT_EQ(MoveFileSafely(from, m_b + "/missing/talk.avi"), E_FAIL);
    }
    EXPECT_EQ(Read(from), "picture");
}

} // namespace
