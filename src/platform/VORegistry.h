#pragma once
// A registry key held open for the settings readers and writers of the program.
// A key that cannot be opened leaves a null handle; every later call then fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Registry.h"

class CVORegistry {
public:
    // Passed as default to ReadDword when a missing value must not be created.
    static constexpr uint32_t NoWriteBack = 0xDEF0;

    CVORegistry();                                                    // null key
    CVORegistry(HKEY parent, std::string_view subkey);                // open or create
    CVORegistry(const CVORegistry& parent, std::string_view subkey);  // subkey of an open key (create)
    CVORegistry(CVORegistry&& other) noexcept;
    CVORegistry& operator=(CVORegistry&& other) noexcept;
    CVORegistry(const CVORegistry&) = delete;
    CVORegistry& operator=(const CVORegistry&) = delete;
    virtual ~CVORegistry();

    // Opens a key that must already exist; a null key otherwise.
    static CVORegistry OpenExisting(HKEY parent, std::string_view subkey);
    // The application key HKCU "software\Velmora\Korvane", or its subkey; created.
    static CVORegistry App(std::string_view subkey = {});

    bool IsOpen() const { return m_key != nullptr; }
    HKEY GetKey() const { return m_key; }
    bool WasCreated() const { return m_disposition == REG_CREATED_NEW_KEY; }

    // The stored 32-bit value (any type whose data is exactly 4 bytes). When it
    // cannot be read, def is written back (unless it is NoWriteBack) and returned.
    // Defaults written back by readers are collected and stored together by the
    // next write through this object or when it is closed, and never replace a
    // value that another writer stored meanwhile.
    uint32_t ReadDword(std::string_view name, uint32_t def);
    // The stored text up to its first terminator. When it cannot be read: def is
    // written back and returned, or "" without a default.
    std::string ReadString(std::string_view name, const char* def = nullptr);
    bool WriteString(std::string_view name, std::string_view text);   // REG_SZ
    void WriteDword(std::string_view name, uint32_t value);           // REG_DWORD
    // All bytes of the value, whatever its type.
    bool ReadBinary(std::string_view name, std::vector<uint8_t>& out);
    bool WriteBinary(std::string_view name, const void* data, size_t size); // REG_BINARY
    bool DeleteValue(std::string_view name);

    // Subkey enumeration: false (and an empty name) at the end.
    bool FirstSubkey(std::string& name);
    bool NextSubkey(std::string& name);

    // Stores the collected defaults now.
    void Flush();
    void Close();

private:
    bool ReadSubkeyAt(std::string& name);
    void QueueDefault(std::string_view name, uint32_t type, std::vector<uint8_t> data, size_t readableSize);
    bool WriteValue(std::string_view name, uint32_t type, const void* data, size_t size);

    HKEY m_key = nullptr;
    uint32_t m_disposition = 0;
    uint32_t m_index = 0;
    std::vector<RegValueChange> m_pending;
};
