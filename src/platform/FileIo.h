#pragma once
// Small POSIX file helpers shared by the writers of the program's own files.
#include <cstddef>
#include <string_view>

namespace platform {

// Writes every byte, retrying after interruptions and short writes.
bool WriteAll(int fd, const void* data, size_t size);

inline bool WriteAll(int fd, std::string_view bytes)
{
    return WriteAll(fd, bytes.data(), bytes.size());
}

} // namespace platform
