// Temporary: the key API fails until the file store is in.
#include "platform/Registry.h"

struct RegKeyHandle {};
namespace { RegKeyHandle g_cu, g_lm; }
HKEY const HKEY_CURRENT_USER = &g_cu;
HKEY const HKEY_LOCAL_MACHINE = &g_lm;

LSTATUS RegCreateKeyEx(HKEY, std::string_view, HKEY*, uint32_t*) { return ERROR_ACCESS_DENIED; }
LSTATUS RegOpenKeyEx(HKEY, std::string_view, HKEY*) { return ERROR_ACCESS_DENIED; }
LSTATUS RegCloseKey(HKEY) { return ERROR_SUCCESS; }
LSTATUS RegQueryValueEx(HKEY, std::string_view, uint32_t*, std::vector<uint8_t>*) { return ERROR_INVALID_HANDLE; }
LSTATUS RegSetValueEx(HKEY, std::string_view, uint32_t, const void*, size_t) { return ERROR_INVALID_HANDLE; }
LSTATUS RegDeleteValue(HKEY, std::string_view) { return ERROR_INVALID_HANDLE; }
LSTATUS RegEnumKeyEx(HKEY, uint32_t, std::string*) { return ERROR_INVALID_HANDLE; }
LSTATUS RegDeleteTree(HKEY, std::string_view) { return ERROR_INVALID_HANDLE; }
namespace platform {
void SetRegistryFolder(std::string) {}
std::string RegistryFolder() { return {}; }
std::string RegistryHiveFile(HKEY) { return {}; }
}
