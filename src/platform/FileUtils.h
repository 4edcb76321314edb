#pragma once
// Small path and file helpers shared by the layers above the platform.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// An open descriptor of ours, closed with its owner.
struct FdCloser {
    void operator()(int* fd) const;
};
using UniqueFd = std::unique_ptr<int, FdCloser>;
// Takes fd over; empty for a negative one.
UniqueFd AdoptFd(int fd);

// Size of the path buffers handed to the DVD libraries and the sound hook.
constexpr size_t ANSI_PATH_SIZE = 260;

// True when path names a folder this process may enter. Never changes the
// current directory.
bool FolderExists(const std::string& path);

// Folder of the running executable, ending with '/'; empty if it cannot be read.
std::string GetModuleFolder();

// The file's size (low 32 bits); 0 when it cannot be queried or is no regular file.
uint32_t GetFileSize32(const std::string& path);

// The whole of a file, read with the system's calls: nothing is thrown, and a
// file that cannot be read, or vanishes while read (the /proc entries of a
// process that ends meanwhile), gives an empty string.
std::string ReadWholeFile(const std::string& path);

// The file name without folder and extension ("/a/b/talk.pptx" -> "talk"). A
// leading dot belongs to the name (".hidden" -> ".hidden").
std::string GetFileTitle(std::string_view path);

// Copies the path (UTF-8, as the system's paths are) into a NUL-terminated
// buffer of bufferSize bytes. A path that does not fit is cut at a character
// boundary and the result is false; the buffer is never overrun.
bool ToAnsiPath(std::string_view path, char* buffer, size_t bufferSize);

inline bool ToAnsiPath(std::string_view path, char (&buffer)[ANSI_PATH_SIZE])
{
    return ToAnsiPath(path, buffer, ANSI_PATH_SIZE);
}
