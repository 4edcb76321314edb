// The sample FIFO: growth, order, partial reads, thread safety, and the
// silence every audio sink can write.
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "media/SamplesFifo.h"

namespace {

std::vector<int16_t> Ramp(int64_t frames, int32_t channels, int16_t start)
{
    std::vector<int16_t> v(static_cast<size_t>(frames * channels));
    std::iota(v.begin(), v.end(), start);
    return v;
}

} // namespace

TEST(SamplesFifo, GrowsByDoublingAndKeepsOrder)
{
    CFFSamplesFifo fifo;
    ASSERT_TRUE(fifo.Init(100, 2, 1));
    const auto first = Ramp(99, 2, 0);
    const auto second = Ramp(150, 2, 198);
    ASSERT_EQ(fifo.WriteSamples(first.data(), 99), 99);
    ASSERT_EQ(fifo.WriteSamples(second.data(), 150), 150);
    EXPECT_EQ(fifo.GetCapacity(), 400);  // 200 is not greater than 249
    EXPECT_EQ(fifo.Count(), 249);

    std::vector<int16_t> out(249 * 2);
    EXPECT_EQ(fifo.Read(out.data(), 249), 249);
    EXPECT_EQ(out, Ramp(249, 2, 0));
    EXPECT_EQ(fifo.Count(), 0);
}

TEST(SamplesFifo, ReadsWhatItHasAndNothingAfterClear)
{
    CFFSamplesFifo fifo;
    ASSERT_TRUE(fifo.Init(88200, 2, 1));
    const auto in = Ramp(40, 2, 7);
    fifo.WriteSamples(in.data(), 40);
    std::vector<int16_t> out(200, -1);
    EXPECT_EQ(fifo.Read(out.data(), 100), 40);
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
    EXPECT_EQ(out[80], -1);  // nothing written beyond what was held

    fifo.WriteSamples(in.data(), 10);
    EXPECT_EQ(fifo.Count(), 10);
    fifo.Clear();
    EXPECT_EQ(fifo.Read(out.data(), 10), 0);
    EXPECT_EQ(fifo.GetSampleRate(), 0);
    EXPECT_EQ(fifo.GetChannels(), 2);
    EXPECT_EQ(fifo.GetSampleFormat(), 1);
}

TEST(SamplesFifo, WithoutStoreNothingIsTakenOrGiven)
{
    CFFSamplesFifo fifo;
    int16_t samples[4] = {1, 2, 3, 4};
    EXPECT_EQ(fifo.WriteSamples(samples, 2), 0);
    EXPECT_EQ(fifo.Read(samples, 2), 0);
    EXPECT_EQ(fifo.Count(), 0);

    ASSERT_TRUE(fifo.Init(10, 2, 1));
    fifo.WriteSamples(samples, 2);
    fifo.Free();
    EXPECT_EQ(fifo.Count(), 0);
    EXPECT_EQ(fifo.GetCapacity(), 0);
    EXPECT_EQ(fifo.WriteSamples(samples, 2), 0);

    EXPECT_FALSE(fifo.Init(10, 0, 1));   // no channels
    EXPECT_FALSE(fifo.Init(10, 2, 42));  // unknown sample format
    EXPECT_EQ(fifo.WriteSamples(samples, -5), 0);
}

TEST(SamplesFifo, ProducerAndConsumerThreadsSeeEveryFrameInOrder)
{
    CFFSamplesFifo fifo;
    ASSERT_TRUE(fifo.Init(64, 1, 1));
    constexpr int kTotal = 200000;
    std::thread producer([&] {
        int16_t block[97];
        for (int sent = 0; sent < kTotal;) {
            const int n = std::min(97, kTotal - sent);
            for (int i = 0; i < n; ++i)
                block[i] = static_cast<int16_t>(sent + i);
            sent += static_cast<int>(fifo.WriteSamples(block, n));
        }
    });
    int received = 0;
    bool inOrder = true;
    int16_t block[61];
    while (received < kTotal) {
        const int64_t n = fifo.Read(block, 61);
        for (int64_t i = 0; i < n; ++i)
            inOrder = inOrder && block[i] == static_cast<int16_t>(received + i);
        received += static_cast<int>(n);
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(fifo.Count(), 0);
}

TEST(AudioSink, SilenceComesInChunksSizedForTheSinksSampleFormat)
{
    // 32-bit float and unsigned 8-bit sinks: a chunk of two-byte samples would
    // be read past its end, and zero bytes are not silence for unsigned samples.
    const struct {
        int32_t format;
        size_t bytes;
        uint8_t silent;
    } cases[] = {{1, 2, 0x00}, {3, 4, 0x00}, {0, 1, 0x80}};
    for (const auto& c : cases) {
        CFFSamplesFifo fifo;
        ASSERT_TRUE(fifo.Init(1000, 2, c.format));
        const int64_t count = 2 * CAbstractAudioSink::kSilenceChunk + 5;
        EXPECT_EQ(fifo.WriteSilence(count), count);
        std::vector<uint8_t> out(static_cast<size_t>(count) * 2 * c.bytes, 0x55);
        ASSERT_EQ(fifo.Read(out.data(), count), count);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](uint8_t b) { return b == c.silent; })) << c.format;
        EXPECT_EQ(fifo.WriteSilence(0), 0);
    }
}

TEST(SampleBuffer, HoldsFramesOfSigned16BitSamples)
{
    SampleBuffer buffer(2, 11025);
    int16_t* data = buffer.Lock();
    ASSERT_NE(data, nullptr);
    data[2 * 11025 - 1] = 77;
    buffer.Clear();
    EXPECT_EQ(data[2 * 11025 - 1], 0);
    buffer.Unlock();
    EXPECT_EQ(buffer.GetBytesPerSample(), 2);
    EXPECT_EQ(buffer.GetSampleFormat(), 1);

    SampleBuffer none(0, 100);
    EXPECT_EQ(none.Lock(), nullptr);
    none.Unlock();
}
