#include "pulse/WavFileWriter.h"

#include <algorithm>
#include <array>

namespace pulse {

namespace {

void Put16(unsigned char* at, uint16_t v)
{
    at[0] = static_cast<unsigned char>(v & 0xFF);
    at[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

constexpr size_t kHeaderSize = 44;
// The RIFF sizes are 32-bit; the data stops growing there.
constexpr uint64_t kMaxData = 0xFFFFFFFFull - kHeaderSize;

} // namespace

bool CWavFileWriter::Open(const std::string& path, uint32_t rate, uint16_t channels)
{
    Close();
    m_file.reset(std::fopen(path.c_str(), "wb"));
    if (!m_file)
        return false;
    m_dataBytes = 0;
    m_failed = false;
    std::array<unsigned char, kHeaderSize> header{};
    std::copy_n("RIFF", 4, header.begin());
    std::copy_n("WAVEfmt ", 8, header.begin() + 8);
    Put32(&header[16], 16);
    Put16(&header[20], 1); // PCM
    Put16(&header[22], channels);
    Put32(&header[24], rate);
    Put32(&header[28], rate * channels * 2);
    Put16(&header[32], static_cast<uint16_t>(channels * 2));
    Put16(&header[34], 16);
    std::copy_n("data", 4, header.begin() + 36);
    m_failed = std::fwrite(header.data(), 1, header.size(), m_file.get()) != header.size();
    return !m_failed;
}

bool CWavFileWriter::Write(const void* bytes, size_t size)
{
    if (!m_file || m_failed)
        return false;
    size = static_cast<size_t>(std::min<uint64_t>(size, kMaxData - m_dataBytes));
    if (std::fwrite(bytes, 1, size, m_file.get()) != size)
        m_failed = true;
    m_dataBytes += size;
    return !m_failed;
}

bool CWavFileWriter::WriteSilence(size_t size)
{
    static const std::array<unsigned char, 4096> zeros{};
    while (size > 0 && !m_failed) {
        const size_t n = std::min(size, zeros.size());
        Write(zeros.data(), n);
        size -= n;
    }
    return !m_failed;
}

bool CWavFileWriter::Close()
{
    if (!m_file)
        return false;
    std::FILE* f = m_file.get();
    unsigned char size[4];
    Put32(size, static_cast<uint32_t>(m_dataBytes + kHeaderSize - 8));
    bool ok = !m_failed && std::fseek(f, 4, SEEK_SET) == 0 && std::fwrite(size, 1, 4, f) == 4;
    Put32(size, static_cast<uint32_t>(m_dataBytes));
    ok = ok && std::fseek(f, 40, SEEK_SET) == 0 && std::fwrite(size, 1, 4, f) == 4;
    ok = std::fflush(f) == 0 && ok;
    m_file.reset();
    return ok;
}

} // namespace pulse
