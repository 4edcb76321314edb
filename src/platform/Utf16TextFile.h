#pragma once
// A text file in UTF-16 little-endian with a byte-order mark and CR LF line ends,
// written from the program's UTF-8 texts. Used for the log and other files whose
// format is fixed as "wide" text.
//
// Opening for writing creates or truncates the file and writes the byte-order
// mark; opening for appending keeps the content and writes the mark only when the
// file is empty. Other processes may read (and write) the file while it is open.
// The descriptor is close-on-exec, so programs started meanwhile never inherit it.
//
// Write() converts into an internal buffer that is reused from line to line;
// Flush() hands the buffer to the system in one write, so a line written and
// flushed under a caller's lock reaches the file whole.
#include <string>
#include <string_view>

namespace platform {

class Utf16TextFile {
public:
    enum class Mode { Write, Append };

    Utf16TextFile() = default;
    ~Utf16TextFile();
    Utf16TextFile(const Utf16TextFile&) = delete;
    Utf16TextFile& operator=(const Utf16TextFile&) = delete;
    Utf16TextFile(Utf16TextFile&& other) noexcept;
    Utf16TextFile& operator=(Utf16TextFile&& other) noexcept;

    // Closes a file already open first. Returns false (and stays closed) when the
    // file cannot be opened; errno tells why.
    bool Open(const std::string& path, Mode mode);
    bool IsOpen() const { return m_fd >= 0; }

    // Converts UTF-8 to UTF-16LE; a malformed sequence becomes U+FFFD. Each "\n"
    // becomes CR LF (a "\r\n" already in the text is kept as it is, not doubled).
    // Nothing reaches the file before Flush() or until the buffer grows large.
    bool Write(std::string_view text);

    // Writes out what is buffered. Returns false on a write error (the buffered
    // text is dropped then, so that one failure does not repeat on every line).
    bool Flush();

    // Flushes and closes; returns false when the final flush or close failed.
    bool Close();

private:
    void PutUnit(char16_t unit);

    int m_fd = -1;
    std::string m_buffer; // UTF-16LE bytes not yet written
    bool m_lastWasCr = false;
};

} // namespace platform
