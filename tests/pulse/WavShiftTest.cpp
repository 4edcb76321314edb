// Moving the start of a WAV file: the samples after the cut stay as they were,
// silence in front has exactly the asked length, and a file that is not ours
// is left alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pulse/WavFileWriter.h"
#include "pulse/WavShift.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 1000;  // one sample frame per millisecond
constexpr uint16_t kChannels = 2;

class WavShiftTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("korvane-wavshift-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        path = (folder / "n.nar").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    // frames sample frames; frame i holds the value i + 1 in both channels.
    void Write(int frames)
    {
        pulse::CWavFileWriter writer;
        ASSERT_TRUE(writer.Open(path, kRate, kChannels));
        for (int i = 0; i < frames; ++i) {
            const int16_t v[2] = {static_cast<int16_t>(i + 1), static_cast<int16_t>(i + 1)};
            ASSERT_TRUE(writer.Write(v, sizeof v));
        }
        ASSERT_TRUE(writer.Close());
    }

    // The left channel's samples, read past the 44-byte header.
    std::vector<int16_t> Read()
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<int16_t> left;
        for (size_t at = 44; at + 4 <= bytes.size(); at += 4)
            left.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8));
        const uint32_t dataSize = static_cast<uint8_t>(bytes[40]) | static_cast<uint8_t>(bytes[41]) << 8 |
                                  static_cast<uint8_t>(bytes[42]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[43])) << 24;
        EXPECT_EQ(dataSize, left.size() * 4) << "header size";
        return left;
    }

    fs::path folder;
    std::string path;
};

TEST_F(WavShiftTest, CutsOrPadsTheFront)
{
    const struct {
        int64_t shiftMs;
        size_t frames;
        int16_t first;  // left value of the first frame
        size_t silent;  // leading zero frames
    } cases[] = {
        {0, 100, 1, 0},
        {30, 70, 31, 0},
        {-25, 125, 0, 25},
        {100, 0, 0, 0},   // all of it
        {250, 0, 0, 0},   // more than all of it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shiftMs);
        Write(100);
        std::string error;
        ASSERT_TRUE(pulse::ShiftWavStart(path, c.shiftMs, error)) << error;
        const std::vector<int16_t> left = Read();
        ASSERT_EQ(left.size(), c.frames);
        if (left.empty())
            continue;
        EXPECT_EQ(left.front(), c.first);
        for (size_t i = 0; i < c.silent; ++i)
            ASSERT_EQ(left[i], 0);
        EXPECT_EQ(left.back(), 100);
        EXPECT_FALSE(fs::exists(path + ".shifting"));
    }
}

TEST_F(WavShiftTest, RefusesWhatIsNotA16BitWav)
{
    std::ofstream(path) << "not a wave file at all, just some text";
    std::string error;
    EXPECT_FALSE(pulse::ShiftWavStart(path, 10, error));
    EXPECT_NE(error.find("not a WAV file"), std::string::npos) << error;
    EXPECT_EQ(fs::file_size(path), 38u);
    EXPECT_FALSE(pulse::ShiftWavStart((folder / "missing.nar").string(), 10, error));
}

} // namespace
