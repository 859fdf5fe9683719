// Wine's per-program "Managed" setting for the programs under test.
#include "UnmanagedWindows.h"

#include <windows.h>

namespace uidriver {

namespace {
const wchar_t kAppDefaults[] = L"Software\\Wine\\AppDefaults\\";
}

// Per exe, sets Managed to "N" only where no Managed value exists, and records each key or value
// it created so the destructor removes just those.
UnmanagedWindows::UnmanagedWindows(const std::vector<std::wstring>& exeNames) {
  for (const std::wstring& exe : exeNames) {
    const std::wstring appKey = kAppDefaults + exe;
    const std::wstring x11Key = appKey + L"\\X11 Driver";
    HKEY probe;
    // Probed before RegCreateKeyExW, which would also create the app key; this tells a
    // pre-existing key from one made here.
    const bool hadAppKey = RegOpenKeyExW(HKEY_CURRENT_USER, appKey.c_str(), 0, KEY_READ, &probe) == ERROR_SUCCESS;
    if (hadAppKey) RegCloseKey(probe);
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, x11Key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      continue;
    if (RegQueryValueExW(key, L"Managed", nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      static const wchar_t kNo[] = L"N";
      // sizeof kNo includes the terminating null, as REG_SZ data should: 4 bytes.
      if (RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNo), sizeof kNo) ==
          ERROR_SUCCESS)
        addedValues_.push_back(x11Key);
    }
    RegCloseKey(key);
    // Skipped when creation failed above, so only keys this loop actually created are recorded.
    if (!hadAppKey) addedKeys_.push_back(appKey);
  }
}

UnmanagedWindows::~UnmanagedWindows() {
  for (const std::wstring& x11Key : addedValues_) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, x11Key.c_str(), 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, L"Managed");
      RegCloseKey(key);
    }
  }
  // RegDeleteTreeW also removes the X11 Driver subkey beneath each created app key.
  for (const std::wstring& appKey : addedKeys_) RegDeleteTreeW(HKEY_CURRENT_USER, appKey.c_str());
}

}  // namespace uidriver
