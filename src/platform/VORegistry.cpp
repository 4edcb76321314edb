/*
 * Wraps one registry key handle for reading and writing settings values. A read that finds no
 * usable value hands its default to QueueDefault, which collects it in m_pending instead of
 * writing it. The collected defaults are stored as one batch through RegSetValues on the next
 * explicit write (WriteValue), and on Flush, DeleteValue, Close, move assignment or destruction.
 * m_pending holds at most one entry per case-folded name. FirstSubkey and NextSubkey share the
 * enumeration position m_index.
 */
#include "platform/VORegistry.h"

#include <cstring>
#include <utility>

#include "platform/RegistryFile.h"
#include "platform/Utf.h"

namespace {
// Path of the application key under HKEY_CURRENT_USER; App adds the subkey after a backslash.
constexpr std::string_view kAppKey = "software\\Velmora\\Korvane";
// Subkey names are read into a buffer of this many characters, terminator included.
constexpr size_t kSubkeyNameChars = 260;
} // namespace

CVORegistry::CVORegistry() = default;

// On failure, or with a null parent, m_key stays null and the disposition stays 0, so IsOpen and
// WasCreated both return false.
CVORegistry::CVORegistry(HKEY parent, std::string_view subkey)
{
    HKEY key = nullptr;
    uint32_t disposition = 0;
    if (parent && RegCreateKeyEx(parent, subkey, &key, &disposition) == ERROR_SUCCESS) {
        m_key = key;
        m_disposition = disposition;
    }
}

CVORegistry::CVORegistry(const CVORegistry& parent, std::string_view subkey)
    : CVORegistry(parent.m_key, subkey)
{
}

// std::exchange leaves the source with a null key and an empty queue, so its destructor stores and
// closes nothing.
CVORegistry::CVORegistry(CVORegistry&& other) noexcept
    : m_key(std::exchange(other.m_key, nullptr)),
      m_disposition(std::exchange(other.m_disposition, 0)),
      m_index(std::exchange(other.m_index, 0)),
      m_pending(std::move(other.m_pending))
{
    other.m_pending.clear();
}

CVORegistry& CVORegistry::operator=(CVORegistry&& other) noexcept
{
    if (this != &other) {
        // This object's queued defaults are stored and its key closed before it takes over the
        // other's.
        Close();
        m_key = std::exchange(other.m_key, nullptr);
        m_disposition = std::exchange(other.m_disposition, 0);
        m_index = std::exchange(other.m_index, 0);
        m_pending = std::move(other.m_pending);
        other.m_pending.clear();
    }
    return *this;
}

CVORegistry::~CVORegistry()
{
    Close();
}

CVORegistry CVORegistry::OpenExisting(HKEY parent, std::string_view subkey)
{
    CVORegistry reg;
    HKEY key = nullptr;
    if (parent && RegOpenKeyEx(parent, subkey, &key) == ERROR_SUCCESS) {
        reg.m_key = key;
        // An opened key, so WasCreated returns false.
        reg.m_disposition = REG_OPENED_EXISTING_KEY;
    }
    return reg;
}

CVORegistry CVORegistry::App(std::string_view subkey)
{
    std::string path(kAppKey);
    if (!subkey.empty()) {
        path += '\\';
        path += subkey;
    }
    return CVORegistry(HKEY_CURRENT_USER, path);
}

uint32_t CVORegistry::ReadDword(std::string_view name, uint32_t def)
{
    std::vector<uint8_t> data;
    // Any value type is accepted when the data is exactly 4 bytes; an 8-byte value falls through
    // to the default.
    if (m_key && RegQueryValueEx(m_key, name, nullptr, &data) == ERROR_SUCCESS && data.size() == 4) {
        uint32_t value = 0;
        std::memcpy(&value, data.data(), 4);   // stored little-endian, as on the registry's machines
        return value;
    }
    // With a null key nothing is queued and def is only returned.
    if (def != NoWriteBack && m_key) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &def, 4);
        QueueDefault(name, REG_DWORD, std::move(bytes), 4);
    }
    return def;
}

std::string CVORegistry::ReadString(std::string_view name, const char* def)
{
    std::vector<uint8_t> data;
    if (m_key && RegQueryValueEx(m_key, name, nullptr, &data) == ERROR_SUCCESS) {
        std::u16string text;
        text.reserve(data.size() / 2);
        // Byte pairs are joined low byte first and cut at the first zero unit; a trailing odd byte
        // is ignored. Bytes 41 00 42 00 00 00 give "AB".
        for (size_t i = 0; i + 1 < data.size(); i += 2) {
            char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            if (c == 0)
                break;
            text.push_back(c);
        }
        return platform::Utf16ToUtf8(text);
    }
    // Without a default, nothing is queued.
    if (!def)
        return {};
    if (m_key)
        QueueDefault(name, REG_SZ, platform::reg::TextToRegSz(def), 0);
    return def;
}

bool CVORegistry::WriteString(std::string_view name, std::string_view text)
{
    std::vector<uint8_t> data = platform::reg::TextToRegSz(text);
    return WriteValue(name, REG_SZ, data.data(), data.size());
}

void CVORegistry::WriteDword(std::string_view name, uint32_t value)
{
    uint8_t data[4];
    std::memcpy(data, &value, 4);
    WriteValue(name, REG_DWORD, data, 4);
}

bool CVORegistry::ReadBinary(std::string_view name, std::vector<uint8_t>& out)
{
    return m_key && RegQueryValueEx(m_key, name, nullptr, &out) == ERROR_SUCCESS;
}

bool CVORegistry::WriteBinary(std::string_view name, const void* data, size_t size)
{
    return WriteValue(name, REG_BINARY, data, size);
}

bool CVORegistry::DeleteValue(std::string_view name)
{
    // Stores queued defaults first; a queued default for this name would otherwise be stored later
    // and bring the deleted value back.
    Flush();
    return m_key && RegDeleteValue(m_key, name) == ERROR_SUCCESS;
}

void CVORegistry::QueueDefault(std::string_view name, uint32_t type, std::vector<uint8_t> data, size_t readableSize)
{
    if (!platform::reg::IsValidName(name))
        return;
    std::string folded = platform::reg::FoldName(name);
    // Names compare after FoldName, so a newer default for the same name replaces the older one.
    std::erase_if(m_pending, [&](const RegValueChange& c) { return platform::reg::FoldName(c.name) == folded; });
    m_pending.push_back(RegValueChange{std::string(name), type, std::move(data), true, readableSize});
}

// An explicit write goes to the file together with the collected defaults (one
// replacement of the hive file instead of many).
bool CVORegistry::WriteValue(std::string_view name, uint32_t type, const void* data, size_t size)
{
    if (!m_key)
        return false;
    // With nothing queued, the value is written on its own.
    if (m_pending.empty())
        return RegSetValueEx(m_key, name, type, data, size) == ERROR_SUCCESS;
    // Checked before the queue is taken, so a rejected write leaves the queued defaults in place.
    if (!platform::reg::IsValidName(name) || (size > 0 && !data))
        return false;
    // The queue is emptied whether or not RegSetValues succeeds.
    std::vector<RegValueChange> changes = std::move(m_pending);
    m_pending.clear();
    std::string folded = platform::reg::FoldName(name);
    // A queued default for the same name is dropped so the explicit value is not overwritten in
    // the batch.
    std::erase_if(changes, [&](const RegValueChange& c) { return platform::reg::FoldName(c.name) == folded; });
    const auto* bytes = static_cast<const uint8_t*>(data);
    changes.push_back(RegValueChange{std::string(name), type, std::vector<uint8_t>(bytes, bytes + size), false, 0});
    return RegSetValues(m_key, changes) == ERROR_SUCCESS;
}

void CVORegistry::Flush()
{
    if (m_key && !m_pending.empty())
        RegSetValues(m_key, m_pending);   // failures are ignored: the defaults come back next time
    m_pending.clear();
}

bool CVORegistry::FirstSubkey(std::string& name)
{
    // NextSubkey continues from this position by incrementing m_index.
    m_index = 0;
    return ReadSubkeyAt(name);
}

bool CVORegistry::NextSubkey(std::string& name)
{
    ++m_index;
    return ReadSubkeyAt(name);
}

bool CVORegistry::ReadSubkeyAt(std::string& name)
{
    name.clear();
    if (!m_key)
        return false;
    std::string found;
    if (RegEnumKeyEx(m_key, m_index, &found) != ERROR_SUCCESS)
        return false;
    // A name that does not fit the enumeration buffer ends the enumeration.
    if (platform::Utf8ToUtf16(found).size() >= kSubkeyNameChars)
        return false;
    name = std::move(found);
    return true;
}

void CVORegistry::Close()
{
    // Must come before the handle is closed, because RegSetValues needs the open key.
    Flush();
    if (m_key) {
        RegCloseKey(m_key);
        m_key = nullptr;
    }
    // Reset so a closed object reports neither a created key nor an enumeration position.
    m_disposition = 0;
    m_index = 0;
}
