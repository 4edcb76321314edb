#pragma once
// A PCM WAV file written as samples arrive: the header's sizes are filled in
// when the file is closed, so a closed file is complete and playable.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace pulse {

class CWavFileWriter {
public:
    CWavFileWriter() = default;
    CWavFileWriter(const CWavFileWriter&) = delete;
    CWavFileWriter& operator=(const CWavFileWriter&) = delete;
    ~CWavFileWriter() { Close(); }

    // Creates (or replaces) path for signed 16-bit little-endian samples.
    bool Open(const std::string& path, uint32_t rate, uint16_t channels);
    bool Write(const void* bytes, size_t size);
    bool WriteSilence(size_t size);
    // Fills in the sizes and closes; false when any write failed.
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }
    uint64_t DataBytes() const { return m_dataBytes; }

private:
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_file;
    uint64_t m_dataBytes = 0;
    bool m_failed = false;
};

} // namespace pulse
