// What the window tests share (see WindowFixture.h).
#include "WindowFixture.h"

#include <shlobj.h>

#include <fstream>
#include <sstream>

#include "DfuFile.h"

namespace {

// Without a window manager (Xvfb), Wine waits two seconds for one to
// withdraw every managed window that is hidden or destroyed. The test
// programs ask Wine to leave their windows unmanaged; it reads this when its
// display driver loads, before the first window, so a static object does it.
struct UnmanagedWindows {
  // Builds HKCU\Software\Wine\AppDefaults\<program file name>\X11 Driver and sets its Managed
  // value to "N". If the key cannot be opened, nothing is written.
  UnmanagedWindows() {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string name = module;
    // find_last_of gives npos when the path has no backslash, and npos + 1 wraps to 0, so the
    // whole path is kept then.
    name = name.substr(name.find_last_of('\\') + 1);
    const std::string key = "Software\\Wine\\AppDefaults\\" + name + "\\X11 Driver";
    HKEY h;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h,
                        nullptr) == ERROR_SUCCESS) {
      // The size 2 covers "N" and its terminating zero.
      RegSetValueExA(h, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>("N"), 2);
      RegCloseKey(h);
    }
  }
} unmanagedWindows;

}  // namespace

// Messages are dispatched before each test of done(), so even the first check sees what queued
// work did. Spent time uses unsigned subtraction, which stays correct across a GetTickCount wrap.
// Between rounds, MsgWaitForMultipleObjects sleeps until input arrives or the remaining time ends,
// so the loop does not spin.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    Application->ProcessMessages();
    if (done()) return true;
    const DWORD spent = GetTickCount() - start;
    // At the limit done() is asked once more, so the result reflects the messages just dispatched.
    if (spent >= timeoutMs) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - spent, QS_ALLINPUT);
  }
}

void PumpFor(DWORD ms) {
  // The predicate never holds, so the loop waits the full time and its false result is dropped.
  PumpUntil([] { return false; }, ms);
}

std::string SettingsPath() {
  char appData[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string base = module;
  base = base.substr(base.find_last_of('\\') + 1);
  // Example: a program named WindowTests.exe gives <application data>\KAVIM\WindowTests.INI. A
  // name with no dot keeps its whole name, since substr with npos takes everything.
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
  // GetPrivateProfileStringA returns the default when the file, section or key is absent. A longer
  // value is cut to 1023 characters.
  GetPrivateProfileStringA("Setting", "DFU_FileName", "<missing>", value, sizeof value,
                           SettingsPath().c_str());
  return value;
}

void WriteSettingsValue(const std::string& value) {
  const std::string path = SettingsPath();
  // The KAVIM folder is made first so the file can be written after DeleteSettings. If the folder
  // already exists, the ignored result does not matter.
  CreateDirectoryA(path.substr(0, path.find_last_of('\\')).c_str(), nullptr);
  WritePrivateProfileStringA("Setting", "DFU_FileName", value.c_str(), path.c_str());
}

ScratchFolder::ScratchFolder() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  // The process id keeps parallel test programs apart. EngineScenario uses the same stem for its
  // files, which sit beside this folder, not in it.
  path = std::string(temp) + "kavi_window_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(path.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveFolderAndFiles(path); }

void RemoveFolderAndFiles(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      DeleteFileA((folder + "\\" + found.cFileName).c_str());
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  RemoveDirectoryA(folder.c_str());
}

void WriteFirmware(const std::string& path, bool valid, const std::string& description) {
  // The simulated engine's format: the description is stored as UTF-16, read
  // back by the bridge in the OEM code page; the engine rejects a bad CRC.
  dfufile::Contents spec;
  // The first call only measures the UTF-16 length. An empty description gives 0, and the second
  // call is then skipped, so &spec.description[0] is never taken on an empty string.
  int n = MultiByteToWideChar(CP_OEMCP, 0, description.data(), static_cast<int>(description.size()),
                              nullptr, 0);
  spec.description.resize(n);
  if (n > 0)
    MultiByteToWideChar(CP_OEMCP, 0, description.data(), static_cast<int>(description.size()),
                        &spec.description[0], n);
  spec.imageBytes = 1024;
  spec.corruptCrc = !valid;
  // With -1 the count includes the terminating zero, so wide ends in L'\0' and c_str() stops
  // there.
  int wn = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(wn, L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], wn);
  // ASSERT_TRUE ends only this helper, so a caller keeps running unless it checks for a fatal
  // failure.
  ASSERT_TRUE(dfufile::WriteWholeFile(wide.c_str(), dfufile::Build(spec))) << path;
}

EngineScenario::EngineScenario(const std::string& engineKeys) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string stem = std::string(temp) + "kavi_window_" + std::to_string(GetCurrentProcessId());
  file = stem + ".scenario.ini";
  log = stem + ".engine.log";
  // A log left from an earlier run would inflate Counts and Calls, so it is removed before the
  // engine appends to it.
  DeleteFileA(log.c_str());
  // Each line of engineKeys must end in a newline, or its last key and the Log= line would share a
  // line.
  std::ofstream(file) << "[Engine]\n" << engineKeys << "Log=" << log << "\n";
  // Set here, before any form is created, so the engine reads this scenario.
  SetEnvironmentVariableA("KAVI_SCENARIO", file.c_str());
}

EngineScenario::~EngineScenario() {
  // A null value removes the variable, so a later test without a scenario does not see this file.
  SetEnvironmentVariableA("KAVI_SCENARIO", nullptr);
  DeleteFileA(file.c_str());
  DeleteFileA(log.c_str());
}

// A "DFUEngine" line is a creation and a "~DFUEngine" line a destruction. Any other line between a
// destruction and the next creation counts as a use after destroy. Example: DFUEngine, Open,
// ~DFUEngine, Close gives 1, 1 and 1. A missing log gives all zeros.
EngineCounts EngineScenario::Counts() const {
  EngineCounts counts;
  std::ifstream in(log);
  std::string line;
  bool destroyed = false;
  while (std::getline(in, line)) {
    // Drops a carriage return so that lines from a CRLF log still compare equal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "DFUEngine") {
      ++counts.creates;
      destroyed = false;
    } else if (line == "~DFUEngine") {
      ++counts.destroys;
      destroyed = true;
    } else if (destroyed) {
      ++counts.usesAfterDestroy;
    }
  }
  return counts;
}

std::vector<std::string> EngineScenario::Calls(const std::string& prefix) const {
  std::vector<std::string> calls;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // compare(0, n, prefix) is 0 only when the line starts with prefix. An empty prefix matches
    // every line.
    if (line.compare(0, prefix.size(), prefix) == 0) calls.push_back(line);
  }
  return calls;
}

// Settings are deleted and the scenario variable is set before any form exists. Every message box
// is recorded and answered IDOK. The open dialog records its starting FileName, then answers
// through dialogAnswer, which cancels unless a test replaces it.
void WindowTest::SetUp() {
  DeleteSettings();
  engine = std::make_unique<EngineScenario>(EngineKeys());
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
    // Closed as the user closes it, so that the engine object goes too (a
    // window left in a phase would refuse); then deleted.
    Access::Phase(*MajorForm) = upIdle;
    // Close runs only while the form holds an engine object, so the engine's destruction reaches
    // the log.
    if (Access::Engine(*MajorForm)) MajorForm->Close();
    DestroyWindow();
  }
  vcl::SetMessageBoxHook(nullptr);
  vcl::SetOpenDialogHook(nullptr);
  DeleteSettings();
  // Reset last, after the window is gone, so the variable and the log outlive every engine call
  // made while closing.
  engine.reset();
}

void WindowTest::StartWindow() {
  Application->CreateForm(MajorForm);
  ASSERT_NE(MajorForm, nullptr);
  MajorForm->Show();
  // The start-up timer (10 ms) fires once and stops.
  PumpUntil([] { return !MajorForm->CheckUSBConnectionTimer->Enabled(); }, kWaitMs);
  // Asserting after the pump reports a timer that never stopped, instead of letting the test go on
  // with start-up unfinished.
  ASSERT_FALSE(MajorForm->CheckUSBConnectionTimer->Enabled()) << "start-up timer never fired";
}

void WindowTest::DestroyWindow() {
  delete MajorForm;
  MajorForm = nullptr;
}

void WindowTest::Click(TButton* button) {
  // BM_CLICK is sent, not posted, so the click handler runs before SendMessageA returns.
  // ProcessMessages then handles whatever the handler posted.
  SendMessageA(button->Handle(), BM_CLICK, 0, 0);
  Application->ProcessMessages();
}
