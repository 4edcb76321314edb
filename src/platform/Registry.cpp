/*
 * Emulates a part of the Windows registry API on hive files. Each predefined root maps to a file
 * in the registry folder, and a handle holds the root, the hive file and the key path below that
 * root. Reads take a snapshot with ReadHive and look keys up in it. Writes go through ModifyHive
 * with a callback that edits the tree and sets changed to say whether the file must be written.
 * RegCreateKeyEx and RegOpenKeyEx allocate a handle on each call, which RegCloseKey frees; the two
 * root handles are static objects that are never freed.
 */
#include "platform/Registry.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <unistd.h>

#include "platform/RegistryFile.h"
#include "platform/RegistryHive.h"
#include "platform/UserFolders.h"
#include "platform/Utf.h"

using platform::reg::RegKey;
using platform::reg::RegTree;

// predefined marks the two static root handles: their hive file is worked out from the current
// registry folder on each use, while an opened key keeps the file it was opened in.
struct RegKeyHandle {
    bool predefined = false;
    std::string root;                   // "HKEY_CURRENT_USER", ...
    std::string hiveName;               // "user.reg", ...
    std::string file;                   // hive file (empty for the predefined roots)
    std::vector<std::string> path;      // below the root
};

namespace {

RegKeyHandle g_currentUser{true, "HKEY_CURRENT_USER", "user.reg", {}, {}};
RegKeyHandle g_localMachine{true, "HKEY_LOCAL_MACHINE", "machine.reg", {}, {}};

std::mutex g_folderLock;
std::string g_folderOverride;

// Longest key name, in UTF-16 units, and longest value name.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

std::string HiveFileOf(HKEY key)
{
    if (!key->predefined)
        return key->file;
    // Calling RegistryFolder here each time makes SetRegistryFolder take effect for the roots at
    // once.
    return platform::RegistryFolder() + "/" + key->hiveName;
}

// Names are measured in UTF-16 units because the length limits are counted in those units.
size_t Utf16Length(std::string_view text)
{
    return platform::Utf8ToUtf16(text).size();
}

// Splits a subkey path at '\'; empty parts (a trailing separator) are skipped,
// a leading separator is refused as the registry does.
LSTATUS SplitPath(std::string_view subkey, std::vector<std::string>& parts)
{
    if (!subkey.empty() && subkey.front() == '\\')
        return ERROR_BAD_PATHNAME;
    size_t start = 0;
    while (start <= subkey.size()) {
        size_t end = subkey.find('\\', start);
        if (end == std::string_view::npos)
            end = subkey.size();
        std::string_view part = subkey.substr(start, end - start);
        if (!part.empty()) {
            if (!platform::reg::IsValidName(part) || Utf16Length(part) > kMaxKeyName)
                return ERROR_INVALID_PARAMETER;
            // Parts are appended to what the vector holds, which callers preset to the parent's
            // path, so the result is the full path below the root.
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

bool ValidValueName(std::string_view name)
{
    return platform::reg::IsValidName(name) && Utf16Length(name) <= kMaxValueName;
}

// The new handle is never predefined, so RegCloseKey deletes it.
HKEY NewHandle(HKEY parent, std::string file, std::vector<std::string> path)
{
    auto* key = new RegKeyHandle;
    key->root = parent->root;
    key->hiveName = parent->hiveName;
    key->file = std::move(file);
    key->path = std::move(path);
    return key;
}

const RegKey* FindKey(const RegTree& tree, HKEY key)
{
    return tree.Find(key->root, key->path);
}

} // namespace

HKEY const HKEY_CURRENT_USER = &g_currentUser;
HKEY const HKEY_LOCAL_MACHINE = &g_localMachine;

// The hive is modified only when a snapshot lacks the key, so opening an existing key does not
// write the file. Obtain creates each missing level; if another writer created the key in between,
// created stays false and the disposition reports an opened key.
LSTATUS RegCreateKeyEx(HKEY parent, std::string_view subkey, HKEY* result, uint32_t* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!parent)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> path = parent->path;
    if (LSTATUS status = SplitPath(subkey, path); status != ERROR_SUCCESS)
        return status;
    std::string file = HiveFileOf(parent);

    bool created = false;
    auto snapshot = platform::reg::ReadHive(file);
    if (!snapshot->Find(parent->root, path)) {
        LSTATUS status = platform::reg::ModifyHive(file, [&](RegTree& tree, bool& changed) {
            tree.Obtain(parent->root, path, &created);
            changed = created;
            return ERROR_SUCCESS;
        });
        if (status != ERROR_SUCCESS)
            return status;
    }
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(parent, std::move(file), std::move(path));
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyEx(HKEY parent, std::string_view subkey, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (!parent)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> path = parent->path;
    if (LSTATUS status = SplitPath(subkey, path); status != ERROR_SUCCESS)
        return status;
    // An empty path means the root itself and is accepted without reading the file.
    std::string file = HiveFileOf(parent);
    // The roots themselves always exist.
    if (!path.empty() && !platform::reg::ReadHive(file)->Find(parent->root, path))
        return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(parent, std::move(file), std::move(path));
    return ERROR_SUCCESS;
}

// Closing a root returns success and leaves the root usable.
LSTATUS RegCloseKey(HKEY key)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (!key->predefined)
        delete key;
    return ERROR_SUCCESS;
}

// A missing key and a missing value both give ERROR_FILE_NOT_FOUND; type and data are filled only
// when asked for.
LSTATUS RegQueryValueEx(HKEY key, std::string_view name, uint32_t* type, std::vector<uint8_t>* data)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    auto snapshot = platform::reg::ReadHive(HiveFileOf(key));
    const RegKey* found = FindKey(*snapshot, key);
    const platform::reg::RegValue* value = found ? found->FindValue(name) : nullptr;
    if (!value)
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = value->type;
    if (data)
        *data = value->data;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueEx(HKEY key, std::string_view name, uint32_t type, const void* data, size_t size)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    // Zero-size data may come with a null pointer; the copy is then empty.
    if (!ValidValueName(name) || (size > 0 && !data))
        return ERROR_INVALID_PARAMETER;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> copy(bytes, bytes + size);
    // A key removed by someone else while held open comes back with the value.
    return platform::reg::ModifyHive(HiveFileOf(key), [&](RegTree& tree, bool& changed) {
        // SetValue's result decides whether ModifyHive writes the hive.
        changed = tree.Obtain(key->root, key->path, nullptr).SetValue(name, type, copy);
        return ERROR_SUCCESS;
    });
}

// Every name is checked before anything is written, so one bad name rejects the whole batch; all
// changes then go into one ModifyHive call.
LSTATUS RegSetValues(HKEY key, const std::vector<RegValueChange>& changes)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    for (const RegValueChange& c : changes)
        if (!ValidValueName(c.name))
            return ERROR_INVALID_PARAMETER;
    if (changes.empty())
        return ERROR_SUCCESS;
    return platform::reg::ModifyHive(HiveFileOf(key), [&](RegTree& tree, bool& changed) {
        RegKey& k = tree.Obtain(key->root, key->path, nullptr);
        for (const RegValueChange& c : changes) {
            // Such a change is skipped when the value exists and either readableSize is 0 or the
            // stored size equals it; with readableSize 4 and a stored 8-byte value, the value is
            // rewritten.
            if (c.onlyIfUnreadable) {
                const platform::reg::RegValue* now = k.FindValue(c.name);
                if (now && (c.readableSize == 0 || now->data.size() == c.readableSize))
                    continue;
            }
            changed |= k.SetValue(c.name, c.type, c.data);
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValue(HKEY key, std::string_view name)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    std::string file = HiveFileOf(key);
    const RegKey* found = FindKey(*platform::reg::ReadHive(file), key);
    if (!found || !found->FindValue(name))
        return ERROR_FILE_NOT_FOUND;
    // The callback looks again because the hive may have changed since the snapshot; when the
    // value has gone, it reports ERROR_FILE_NOT_FOUND and nothing is written.
    return platform::reg::ModifyHive(file, [&](RegTree& tree, bool& changed) {
        RegKey* k = tree.Find(key->root, key->path);
        changed = k && k->RemoveValue(name);
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

// Past the last subkey, or for a key that no longer exists, the result is ERROR_NO_MORE_ITEMS.
LSTATUS RegEnumKeyEx(HKEY key, uint32_t index, std::string* name)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    auto snapshot = platform::reg::ReadHive(HiveFileOf(key));
    const RegKey* found = FindKey(*snapshot, key);
    if (!found || index >= found->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    if (name)
        *name = found->subkeys[index].name;
    return ERROR_SUCCESS;
}

// With a subkey, that subkey is removed from its parent together with everything below it; with an
// empty subkey the key itself stays and only its values and subkeys are cleared.
LSTATUS RegDeleteTree(HKEY key, std::string_view subkey)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> path = key->path;
    if (LSTATUS status = SplitPath(subkey, path); status != ERROR_SUCCESS)
        return status;
    std::string file = HiveFileOf(key);
    // Both the held key and the target must exist before anything is written.
    if (!FindKey(*platform::reg::ReadHive(file), key) || !platform::reg::ReadHive(file)->Find(key->root, path))
        return ERROR_FILE_NOT_FOUND;
    // whole is true exactly when subkey added at least one part to the path.
    bool whole = path.size() > key->path.size();
    return platform::reg::ModifyHive(file, [&](RegTree& tree, bool& changed) {
        if (whole) {
            std::vector<std::string> parentPath(path.begin(), path.end() - 1);
            RegKey* parent = tree.Find(key->root, parentPath);
            changed = parent && parent->RemoveSubkey(path.back());
        } else if (RegKey* k = tree.Find(key->root, path)) {
            // An already empty key gives success with changed false, so nothing is written.
            changed = !k->values.empty() || !k->subkeys.empty();
            k->values.clear();
            k->subkeys.clear();
            return ERROR_SUCCESS;
        }
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

namespace platform {

void SetRegistryFolder(std::string folder)
{
    std::lock_guard guard(g_folderLock);
    g_folderOverride = std::move(folder);
}

std::string RegistryFolder()
{
    {
        std::lock_guard guard(g_folderLock);
        // An override from SetRegistryFolder wins over the environment.
        if (!g_folderOverride.empty())
            return g_folderOverride;
    }
    // Only an absolute XDG_CONFIG_HOME counts; otherwise ~/.config.
    std::string base;
    // A relative XDG_CONFIG_HOME is ignored because it would depend on the current folder; without
    // a home folder a fixed base under /tmp is used.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const std::string home = HomeFolder(); !home.empty())
        base = home + "/.config";
    else
        base = "/tmp/.config";
    return base + "/velmora/korvane";
}

std::string RegistryHiveFile(HKEY root)
{
    // Only the two roots map to a hive file here; any other handle, an opened key included, gives
    // an empty string.
    if (root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE)
        return {};
    return HiveFileOf(root);
}

} // namespace platform
