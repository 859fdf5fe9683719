// What the device-view and upgrade tests share (see UpgradeFixture.h).
#include "UpgradeFixture.h"

#include <shlobj.h>

#include <fstream>

#include "DfuFile.h"
#include "ImportSlot.h"
#include "TickSource.h"

// Each pass dispatches pending messages, checks done(), then sleeps until new input arrives or at
// most 20 ms pass. Elapsed time is an unsigned difference, so a wrap of GetTickCount between start
// and now still gives the right span. Example: timeoutMs 50 with 45 spent waits 5 ms, not 20.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    Application->ProcessMessages();
    if (done()) return true;
    const DWORD spent = GetTickCount() - start;
    // done() is checked once more after the time runs out, so a condition met during the last wait
    // still counts as success.
    if (spent >= timeoutMs) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - spent < 20 ? timeoutMs - spent : 20,
                              QS_ALLINPUT);
  }
}

std::string WindowText(TControl* control) {
  char text[1024] = {};
  GetWindowTextA(control->Handle(), text, sizeof text);
  return text;
}

bool Shown(TControl* control) { return IsWindowVisible(control->Handle()) != FALSE; }
bool Enabled(TControl* control) { return IsWindowEnabled(control->Handle()) != FALSE; }

// A missing file gives an empty vector. An empty prefix compares zero characters, so every line
// matches.
std::vector<std::string> LogLines(const std::string& logPath, const std::string& prefix) {
  std::vector<std::string> lines;
  std::ifstream in(logPath);
  std::string line;
  while (std::getline(in, line)) {
    // Trailing carriage returns are stripped so that prefix tests and equality checks see the same
    // text whatever the writer's line endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  }
  return lines;
}

std::string UsbTreeWithTag(const char* tag) {
  std::string text =
      "[USB]\nControllers=0\n"
      "[Hub C0]\nName=ROOT_HUB0\nPorts=4\n"
      "[Port C0.1]\nStatus=1\nVendorId=0x1209\nProductId=0x0001\nLanguages=0x0409\n";
  // With a tag, the port also gets configuration index 3 and String3; without one, neither key is
  // written.
  if (tag) text += "Configuration=3\nString3=" + std::string(tag) + "\n";
  return text;
}

int SetCallbackSpy::calls = 0;
DfuEngineHandle SetCallbackSpy::engine = nullptr;
DfuEventCallback SetCallbackSpy::callback = nullptr;

namespace {

typedef void (*SetCallbackFunction)(DfuEngineHandle, DfuEventCallback);
SetCallbackFunction realSetCallback = nullptr;

// Records the arguments before passing the call on to the real function, so the spy only observes
// and the engine still gets its callback.
void CountingSetCallback(DfuEngineHandle engine, DfuEventCallback callback) {
  ++SetCallbackSpy::calls;
  SetCallbackSpy::engine = engine;
  SetCallbackSpy::callback = callback;
  realSetCallback(engine, callback);
}

}  // namespace

// The counters are static and are reset here, so each test that creates a spy starts counting from
// zero.
SetCallbackSpy::SetCallbackSpy() {
  calls = 0;
  engine = nullptr;
  callback = nullptr;
  // Taken through the import table itself, before it is changed.
  realSetCallback = &DFUEngine_SetCallback;
  // When no import entry holding that address is found, slot_ stays null, nothing is swapped and
  // Installed() reports false.
  slot_ = ImportSlot("FlashRelay.dll", reinterpret_cast<void*>(realSetCallback));
  if (slot_) original_ = SwapImport(slot_, reinterpret_cast<void*>(&CountingSetCallback));
}

SetCallbackSpy::~SetCallbackSpy() {
  // Puts the saved entry back so later tests call the engine directly again.
  if (slot_) SwapImport(slot_, original_);
}

namespace {

// Builds the per-user settings path from the executable's own name without its extension. Example:
// C:\t\app.exe gives <AppData>\KAVIM\app.INI.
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

// Removes only the files directly inside the folder. RemoveDirectoryA then succeeds only if the
// folder is left empty.
void DeleteFolder(const std::string& path) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((path + "\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do DeleteFileA((path + "\\" + found.cFileName).c_str());
    while (FindNextFileA(h, &found));
    FindClose(h);
  }
  RemoveDirectoryA(path.c_str());
}

}  // namespace

void UpgradeWindowTest::SetUp() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folders.
  folder_ = std::string(temp) + "kavi_upgrade_" + std::to_string(GetCurrentProcessId());
  DeleteFolder(folder_);
  CreateDirectoryA(folder_.c_str(), nullptr);
  scenario_ = folder_ + "\\scenario.ini";
  engineLog_ = folder_ + "\\engine.log";
  testEngineLog_ = folder_ + "\\testengine.log";
  SetEnvironmentVariableA("KAVI_SCENARIO", scenario_.c_str());
  // Deleting the settings file means no firmware path remembered by an earlier test is offered at
  // start-up.
  DeleteFileA(SettingsPath().c_str());
  boxes.clear();
  // Returning IDOK at once means no box ever blocks the test. onBox runs after the box is
  // recorded, so it can read boxes.back().
  vcl::SetMessageBoxHook([this](HWND, const char* text, const char* caption, UINT type) {
    boxes.push_back({text, caption, type});
    if (onBox) onBox(boxes.back());
    return IDOK;
  });
  Application->Initialize();
}

void UpgradeWindowTest::TearDown() {
  if (MajorForm) {
    // A window left in a phase would refuse to close.
    Access::Phase(*MajorForm) = upIdle;
    DestroyWindow();
  }
  vcl::SetMessageBoxHook(nullptr);
  SetUpgradeTickSource(nullptr);
  // The install is reset before the simulator it was built from.
  usbInstall_.reset();
  usb_.reset();
  SetEnvironmentVariableA("KAVI_SCENARIO", nullptr);
  DeleteFileA(SettingsPath().c_str());
  DeleteFolder(folder_);
}

void UpgradeWindowTest::SetScenario(const std::string& sections) {
  // The profile functions read only the first section of a name, so each log
  // key goes into the section as given, or into a new one.
  std::string text = sections;
  // Example: with "[Engine]\nA=1\n" the log key goes straight after the header line. A missing
  // section is appended with only the log key.
  auto addLog = [&](const std::string& section, const std::string& log) {
    const std::string header = "[" + section + "]\n";
    const size_t at = text.find(header);
    if (at == std::string::npos)
      text += "\n" + header + "Log=" + log + "\n";
    else
      text.insert(at + header.size(), "Log=" + log + "\n");
  };
  if (logCalls_) {
    addLog("Engine", engineLog_);
    addLog("TestEngine", testEngineLog_);
  }
  // Binary mode keeps the file's line endings exactly as the text has them.
  std::ofstream(scenario_, std::ios::binary | std::ios::trunc) << text;
  // The USB sections become the tree the scan sees.
  usbInstall_.reset();
  usb_.reset(new usbsim::UsbSim(usbtree::ParseUsbTree(text)));
  usbInstall_.reset(new usbsim::ScopedInstall(*usb_));
}

std::string UpgradeWindowTest::WriteValidFirmware() {
  dfufile::Contents contents;
  contents.description = L"Tarn Wick VOLMARIX RX firmware V1.05";
  contents.imageBytes = 4096;
  const std::string path = folder_ + "\\VRX_0105.dfu";
  const std::wstring wide(path.begin(), path.end());
  EXPECT_TRUE(dfufile::WriteWholeFile(wide.c_str(), dfufile::Build(contents)));
  return path;
}

void UpgradeWindowTest::RememberFirmware(const std::string& path) {
  const std::string settings = SettingsPath();
  CreateDirectoryA(settings.substr(0, settings.find_last_of('\\')).c_str(), nullptr);
  WritePrivateProfileStringA("Setting", "DFU_FileName", path.c_str(), settings.c_str());
}

void UpgradeWindowTest::StartWindow() {
  Application->CreateForm(MajorForm);
  ASSERT_NE(MajorForm, nullptr);
  MajorForm->Show();
  // The start-up timer disables itself when it fires; the assertion below catches a timer that
  // never fired within kWaitMs.
  PumpUntil([] { return !MajorForm->CheckUSBConnectionTimer->Enabled(); }, kWaitMs);
  ASSERT_FALSE(MajorForm->CheckUSBConnectionTimer->Enabled()) << "start-up timer never fired";
}

void UpgradeWindowTest::DestroyWindow() {
  // No engine thread may call into a window that is going away.
  Access::DestroyEngine(*MajorForm);
  delete MajorForm;
  // Nulling the pointer keeps TearDown from destroying the window a second time.
  MajorForm = nullptr;
}

void UpgradeWindowTest::Click(TButton* button) {
  // SendMessageA runs the click handler synchronously; ProcessMessages then dispatches what the
  // handler posted.
  SendMessageA(button->Handle(), BM_CLICK, 0, 0);
  Application->ProcessMessages();
}

bool UpgradeWindowTest::WaitForBoxes(size_t n, DWORD timeoutMs) {
  return PumpUntil([&] { return boxes.size() >= n; }, timeoutMs);
}

void UpgradeWindowTest::HoldPhases(int passed) {
  // The file holds the number of hold points the engine may pass. Deleting it lets every one pass.
  std::ofstream(HoldFile(), std::ios::binary | std::ios::trunc) << passed;
}

void UpgradeWindowTest::ReleasePhases() { DeleteFileA(HoldFile().c_str()); }

void UpgradeWindowTest::ClearLogs() {
  // Removing both logs lets later EngineLog and TestEngineLog calls see only the calls made after
  // this point.
  DeleteFileA(engineLog_.c_str());
  DeleteFileA(testEngineLog_.c_str());
}
