// What the window tests share (see WindowFixture.h).
#include "WindowFixture.h"

#include <shlobj.h>

#include <fstream>

namespace {

// Without a window manager (Xvfb), Wine waits two seconds for one to
// withdraw every managed window that is hidden or destroyed. The test
// programs ask Wine to leave their windows unmanaged; it reads this when its
// display driver loads, before the first window, so a static object does it.
struct UnmanagedWindows {
  UnmanagedWindows() {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string name = module;
    name = name.substr(name.find_last_of('\\') + 1);
    const std::string key = "Software\\Wine\\AppDefaults\\" + name + "\\X11 Driver";
    HKEY h;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h,
                        nullptr) == ERROR_SUCCESS) {
      RegSetValueExA(h, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
      RegCloseKey(h);
    }
  }
} unmanagedWindows;

}  // namespace

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    Application->ProcessMessages();
    if (done()) return true;
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - spent, QS_ALLINPUT);
  }
}

void PumpFor(DWORD ms) {
  PumpUntil([] { return false; }, ms);
}

std::string SettingsPath() {
  char appData[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string base = module;
  base = base.substr(base.find_last_of('\\') + 1);
  base = base.substr(0, base.find_last_of('.'));
  return std::string(appData) + "\\KAVIM\\" + base + ".INI";
}

void DeleteSettings() {
  const std::string path = SettingsPath();
  DeleteFileA(path.c_str());
  RemoveDirectoryA(path.c_str());  // some tests put a folder in its place
}

std::string ReadSettingsValue() {
  char value[1024] = {};
  GetPrivateProfileStringA("Setting", "DFU_FileName", "<missing>", value, sizeof value,
                           SettingsPath().c_str());
  return value;
}

void WriteSettingsValue(const std::string& value) {
  const std::string path = SettingsPath();
  CreateDirectoryA(path.substr(0, path.find_last_of('\\')).c_str(), nullptr);
  WritePrivateProfileStringA("Setting", "DFU_FileName", value.c_str(), path.c_str());
}

ScratchFolder::ScratchFolder() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  path = std::string(temp) + "kavi_window_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(path.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      DeleteFileA((path + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  RemoveDirectoryA(path.c_str());
}

void WriteFirmware(const std::string& path, bool valid, const std::string& description) {
  std::ofstream out(path, std::ios::binary);
  out << (valid ? '1' : '0') << description;
}

EngineCounts ReadEngineCounts() {
  EngineCounts counts;
  using CountersFn = void (*)(int*, int*, int*);
  auto fn = reinterpret_cast<CountersFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("FlashRelay.dll"), "FakeBridge_Counters")));
  if (fn) fn(&counts.creates, &counts.destroys, &counts.usesAfterDestroy);
  return counts;
}

void WindowTest::SetUp() {
  DeleteSettings();
  boxes.clear();
  vcl::SetMessageBoxHook([this](HWND, const char* text, const char* caption, UINT type) {
    boxes.push_back({text, caption, type});
    return IDOK;
  });
  dialogAnswer = [](TOpenDialog&) { return false; };
  vcl::SetOpenDialogHook([this](TOpenDialog& dialog) {
    dialogStartNames.push_back(dialog.FileName);
    return dialogAnswer(dialog);
  });
  Application->Initialize();
}

void WindowTest::TearDown() {
  if (MajorForm) {
    // A window left in a phase would refuse to close.
    Access::Phase(*MajorForm) = upIdle;
    DestroyWindow();
  }
  vcl::SetMessageBoxHook(nullptr);
  vcl::SetOpenDialogHook(nullptr);
  DeleteSettings();
}

void WindowTest::StartWindow() {
  Application->CreateForm(MajorForm);
  ASSERT_NE(MajorForm, nullptr);
  MajorForm->Show();
  // The start-up timer (10 ms) fires once and stops.
  PumpUntil([] { return !MajorForm->CheckUSBConnectionTimer->Enabled(); }, 2000);
  ASSERT_FALSE(MajorForm->CheckUSBConnectionTimer->Enabled()) << "start-up timer never fired";
}

void WindowTest::DestroyWindow() {
  delete MajorForm;
  MajorForm = nullptr;
}

void WindowTest::Click(TButton* button) {
  SendMessageA(button->Handle(), BM_CLICK, 0, 0);
  Application->ProcessMessages();
}
