#pragma once
// The settings store: a registry of keys and typed values that persists in
// text files, one per hive, in the registry editor's export format (".reg").
//
//   HKEY_CURRENT_USER   -> <folder>/user.reg
//   HKEY_LOCAL_MACHINE  -> <folder>/machine.reg
//   <folder> = ${XDG_CONFIG_HOME:-~/.config}/velmora/korvane (looked up at every
//              open, or the folder given to platform::SetRegistryFolder)
//
// The files are UTF-8 text (no byte-order mark, CR LF line ends), start with
// "Windows Registry Editor Version 5.00" and hold one section per key:
//
//   [HKEY_CURRENT_USER\software\Velmora\Korvane\Presentation settings]
//   "TimingMode"=dword:00000000
//   "Name"="text with \\ and \" escaped"
//   "TransitionTime"=hex:00,00,00,00,00,00,18,40
//
// Other value types are kept as hex(<type>):... . Every change is made under an
// advisory lock on "<hive>.lock": the hive is read again, changed, written to a
// temporary file, flushed to disk and renamed over the hive, so concurrent
// processes never lose each other's values and a crash never leaves a torn
// file. A file that cannot be read as a hive is renamed to
// "<hive>.damaged-<timestamp>", logged, and the hive starts empty.
//
// Key paths use '\' as separator. Key and value names compare without regard
// to case. Texts (names, REG_SZ values) are UTF-8 at this interface; REG_SZ
// data itself is held as the registry holds it: UTF-16LE with a terminator.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RegKeyHandle;              // an open key; owned by whoever opened it
using HKEY = RegKeyHandle*;

// Predefined roots; never closed.
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;

using LSTATUS = long;
constexpr LSTATUS ERROR_SUCCESS = 0;
constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr LSTATUS ERROR_BAD_PATHNAME = 161;
constexpr LSTATUS ERROR_MORE_DATA = 234;
constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
constexpr LSTATUS ERROR_CANTWRITE = 1013;

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// Creation dispositions.
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Opens the key, creating it and any missing parents. disposition may be null.
LSTATUS RegCreateKeyEx(HKEY parent, std::string_view subkey, HKEY* result, uint32_t* disposition);
// Opens a key that must exist (ERROR_FILE_NOT_FOUND otherwise).
LSTATUS RegOpenKeyEx(HKEY parent, std::string_view subkey, HKEY* result);
LSTATUS RegCloseKey(HKEY key);

// Reads a value's type and data (either may be null).
LSTATUS RegQueryValueEx(HKEY key, std::string_view name, uint32_t* type, std::vector<uint8_t>* data);
LSTATUS RegSetValueEx(HKEY key, std::string_view name, uint32_t type, const void* data, size_t size);
LSTATUS RegDeleteValue(HKEY key, std::string_view name);
// The name of the index-th subkey in a stable order (names sorted without
// regard to case); ERROR_NO_MORE_ITEMS past the end.
LSTATUS RegEnumKeyEx(HKEY key, uint32_t index, std::string* name);
// One value of a group that is written with a single replacement of the hive
// file (RegSetValues).
struct RegValueChange {
    std::string name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
    // A default written back by a reader: skipped when the value meanwhile is
    // present and, with a non-zero readableSize, holds exactly that many bytes.
    bool onlyIfUnreadable = false;
    size_t readableSize = 0;
};
// Applies the changes in order; the hive file is replaced once.
LSTATUS RegSetValues(HKEY key, const std::vector<RegValueChange>& changes);

// Deletes the subkey (or, with an empty subkey, everything below the key) with
// all its values and subkeys.
LSTATUS RegDeleteTree(HKEY key, std::string_view subkey);

namespace platform {

// Overrides the folder of the hive files; an empty folder returns to the
// environment (XDG_CONFIG_HOME, HOME).
void SetRegistryFolder(std::string folder);
// The folder used by the next open.
std::string RegistryFolder();
// The hive file behind a root key ("" for anything else).
std::string RegistryHiveFile(HKEY root);

} // namespace platform
