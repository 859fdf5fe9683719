// The main window's life cycle under Wine: start state, the control-state
// table, settings file, close guard, hint blinking, line wrapping and the
// display of escaped exceptions.
#include "WindowFixture.h"

#include <commctrl.h>
#include <shlobj.h>

#include "ImportSlot.h"
#include "ResourceIds.h"

namespace {

std::string WindowText(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- start state

TEST_F(WindowTest, FirstStartShowsRowOneWithNothingRemembered) {
  StartWindow();
  TMajorForm& f = *MajorForm;
  EXPECT_TRUE(IsWindowEnabled(f.RefreshUSBConnectionButton->Handle()));
  EXPECT_TRUE(IsWindowEnabled(f.ExitButton->Handle()));
  EXPECT_FALSE(IsWindowEnabled(f.OpenDfuFileButton->Handle()));
  EXPECT_FALSE(IsWindowEnabled(f.StartDFUUpgradeButton->Handle()));
  EXPECT_FALSE(IsWindowEnabled(f.DFUFileNameLabel->Handle()));
  EXPECT_FALSE(IsWindowVisible(f.InfoLabel->Handle()));
  EXPECT_FALSE(IsWindowVisible(f.ElapsedLabel->Handle()));
  EXPECT_FALSE(IsWindowVisible(f.UpgradeProgressBar->Handle()));
  // The row shows the hint. On a busy machine the blink's first tick (600 ms)
  // may fall inside the start and hide it for one spell, however long the
  // machine makes that: wait for it to come back. The row itself is checked
  // with the blink stopped in the control-table test.
  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(f.HintLabel->Handle()) != 0; }, kWaitMs));
  EXPECT_EQ(WindowText(f.HintLabel->Handle()), TextOf(IDS_HINT_REFRESH));
  EXPECT_EQ(WindowText(f.DFUFileNameLabel->Handle()), "");
  EXPECT_EQ(WindowText(f.ConfigInfoLabel->Handle()), "");
  EXPECT_EQ(WindowText(f.BdAddrInfoLabel->Handle()), "");
  EXPECT_STREQ(Access::FirmwareFileName(f), "");
  EXPECT_EQ(WindowText(f.Handle()), "VOLMARIX RX Bluetooth Firmware Upgrader, V1.05");
  EXPECT_EQ(Application->Title(), "VOLMARIX RX Bluetooth Firmware Upgrader");
  EXPECT_EQ(WindowText(Application->Handle()), Application->Title());
  EXPECT_NE(Access::Engine(f), nullptr);
  EXPECT_EQ(engine->Counts().creates, 1);
}

TEST_F(WindowTest, WindowIsAFixedDialogFrameCentredWithTheStoredLayout) {
  StartWindow();
  HWND w = MajorForm->Handle();
  RECT client;
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 789);
  EXPECT_EQ(client.bottom, 312);
  LONG style = GetWindowLongA(w, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) << std::hex << style;
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_NEAR((r.left + r.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((r.top + r.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

  struct Place {
    const char* name;
    TControl* control;
    const char* windowClass;
    int left, top, width, height;
  };
  TMajorForm& f = *MajorForm;
  const Place places[] = {
      {"InfoLabel", f.InfoLabel, "Static", 8, 232, 625, 18},
      {"DFUFileNameLabel", f.DFUFileNameLabel, "Static", 224, 120, 553, 41},
      {"DfuDeviceLabel", f.DfuDeviceLabel, "Static", 240, 32, 545, 18},
      {"ElapsedLabel", f.ElapsedLabel, "Static", 640, 232, 137, 18},
      {"HintLabel", f.HintLabel, "Static", 8, 280, 769, 18},
      {"ConfigInfoLabel", f.ConfigInfoLabel, "Static", 8, 64, 777, 18},
      {"BdAddrInfoLabel", f.BdAddrInfoLabel, "Static", 8, 88, 777, 18},
      {"RefreshUSBConnectionButton", f.RefreshUSBConnectionButton, "Button", 8, 16, 209, 41},
      {"StartDFUUpgradeButton", f.StartDFUUpgradeButton, "Button", 8, 176, 209, 41},
      {"OpenDfuFileButton", f.OpenDfuFileButton, "Button", 8, 120, 209, 41},
      {"ExitButton", f.ExitButton, "Button", 592, 176, 185, 41},
      {"UpgradeProgressBar", f.UpgradeProgressBar, "msctls_progress32", 8, 256, 769, 17},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    HWND c = p.control->Handle();
    EXPECT_EQ(GetParent(c), w);
    char cls[64] = {};
    GetClassNameA(c, cls, sizeof cls);
    EXPECT_EQ(lstrcmpiA(cls, p.windowClass), 0) << "class " << cls;
    RECT cr;
    GetWindowRect(c, &cr);
    MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&cr), 2);
    EXPECT_EQ(cr.left, p.left);
    EXPECT_EQ(cr.top, p.top);
    EXPECT_EQ(cr.right - cr.left, p.width);
    EXPECT_EQ(cr.bottom - cr.top, p.height);
  }
  EXPECT_TRUE(GetWindowLongA(f.UpgradeProgressBar->Handle(), GWL_STYLE) & PBS_SMOOTH);
  EXPECT_EQ(SendMessageA(f.UpgradeProgressBar->Handle(), PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(SendMessageA(f.UpgradeProgressBar->Handle(), PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_TRUE(f.CheckUSBConnectionTimer != nullptr && f.OpenDialog1 != nullptr);
  EXPECT_EQ(f.OpenDialog1->Filter, "firmware file (*.dfu)|*.dfu");
  EXPECT_EQ(f.ProgressTimer->Interval(), 100u);
  EXPECT_FALSE(f.ProgressTimer->Enabled());
}

TEST_F(WindowTest, TabVisitsTheEnabledButtonsInTabOrder) {
  StartWindow();
  TMajorForm& f = *MajorForm;
  Access::DevicePresent(f) = true;
  lstrcpyA(Access::FirmwareFileName(f), "C:\\firmware.dfu");
  f.RefreshUSBConnectionButton->SetEnabled(true);
  f.StartDFUUpgradeButton->SetEnabled(true);
  f.OpenDfuFileButton->SetEnabled(true);
  const HWND expected[] = {f.RefreshUSBConnectionButton->Handle(), f.StartDFUUpgradeButton->Handle(),
                           f.OpenDfuFileButton->Handle(), f.ExitButton->Handle()};
  HWND at = expected[0];
  for (int i = 1; i < 5; ++i) {
    at = GetNextDlgTabItem(f.Handle(), at, FALSE);
    EXPECT_EQ(at, expected[i % 4]) << "step " << i;
  }
}

// ---------------------------------------------------------------- control table

TEST_F(WindowTest, EachRowOfTheControlTable) {
  StartWindow();
  TMajorForm& f = *MajorForm;
  // A blink tick between the update and the checks would hide the hint; the
  // blinking has its own test.
  f.BlinkHintTextTimer->SetEnabled(false);
  enum Cell { Off, On, Keep };
  struct Row {
    const char* name;
    bool device;
    const char* file;
    TUpgradePhase phase;
    Cell refresh, exit, open, start, deviceLabel;
    Cell statusShown;  // InfoLabel, ElapsedLabel, UpgradeProgressBar
    int hint;          // 0: empty and hidden
  };
  const Row rows[] = {
      {"1 no device", false, "", upIdle, On, On, Off, Off, Keep, Keep, IDS_HINT_REFRESH},
      {"1 no device, file, phase", false, "C:\\a.dfu", upDownload, On, On, Off, Off, Keep, Keep,
       IDS_HINT_REFRESH},
      {"2 device, no file", true, "", upIdle, Off, On, On, Off, Off, Keep, IDS_HINT_SELECT_FILE},
      {"3 device, file, idle", true, "C:\\a.dfu", upIdle, Off, On, On, On, Off, Off, IDS_HINT_START},
      {"4 device, file, reconfigure", true, "C:\\a.dfu", upReconfigure, Off, Off, Off, Off, Off, Keep, 0},
      {"4 device, file, manifest", true, "C:\\a.dfu", upManifest, Off, Off, Off, Off, Off, Keep, 0},
  };
  struct Switch {
    const char* name;
    std::vector<TControl*> controls;
    Cell Row::*cell;
    bool visibility;  // else enabled
  };
  const Switch switches[] = {
      {"refresh", {f.RefreshUSBConnectionButton}, &Row::refresh, false},
      {"exit", {f.ExitButton}, &Row::exit, false},
      {"select file and its label", {f.OpenDfuFileButton, f.DFUFileNameLabel}, &Row::open, false},
      {"start", {f.StartDFUUpgradeButton}, &Row::start, false},
      {"device label", {f.DfuDeviceLabel}, &Row::deviceLabel, false},
      {"status widgets", {f.InfoLabel, f.ElapsedLabel, f.UpgradeProgressBar}, &Row::statusShown, true},
  };
  auto state = [](TControl* c, bool visibility) {
    return (visibility ? IsWindowVisible(c->Handle()) : IsWindowEnabled(c->Handle())) != 0;
  };
  for (const Row& r : rows) {
    // Every cell starts in the state opposite to the one the row sets; a
    // cell that the row keeps is tried in both states and must not move.
    for (bool kept : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (kept ? ", kept cells on" : ", kept cells off"));
      for (const Switch& s : switches) {
        const Cell cell = r.*s.cell;
        const bool start = cell == Keep ? kept : cell == Off;
        for (TControl* c : s.controls) s.visibility ? c->SetVisible(start) : c->SetEnabled(start);
      }
      f.HintLabel->SetVisible(r.hint == 0);
      Access::DevicePresent(f) = r.device;
      lstrcpyA(Access::FirmwareFileName(f), r.file);
      Access::Phase(f) = r.phase;
      Access::UpdateControls(f);
      Application->ProcessMessages();
      for (const Switch& s : switches) {
        const Cell cell = r.*s.cell;
        const bool expected = cell == Keep ? kept : cell == On;
        for (TControl* c : s.controls) EXPECT_EQ(state(c, s.visibility), expected) << s.name;
      }
      std::string hint = r.hint ? TextOf(r.hint) : "";
      EXPECT_EQ(Access::HintText(f), hint);
      EXPECT_EQ(WindowText(f.HintLabel->Handle()), hint);
      EXPECT_EQ(IsWindowVisible(f.HintLabel->Handle()) != 0, r.hint != 0) << "hint shown";
    }
  }
}

// ---------------------------------------------------------------- hint blinking

TEST_F(WindowTest, BlinkTicksSwitchBetweenHiddenFor600AndShownFor3000) {
  StartWindow();
  TMajorForm& f = *MajorForm;
  // On a busy machine the timer's own first tick (600 ms) may already have
  // come while the window started; the ticks below are driven by hand, from
  // the shown hint, and nothing is pumped between them.
  f.HintLabel->SetVisible(true);
  f.BlinkHintTextTimerTimer(f.BlinkHintTextTimer);
  EXPECT_FALSE(f.HintLabel->Visible());
  EXPECT_EQ(f.BlinkHintTextTimer->Interval(), 600u);
  f.BlinkHintTextTimerTimer(f.BlinkHintTextTimer);
  EXPECT_TRUE(f.HintLabel->Visible());
  EXPECT_EQ(f.BlinkHintTextTimer->Interval(), 3000u);

  // While a phase runs the hint is empty and the ticks change nothing.
  Access::DevicePresent(f) = true;
  lstrcpyA(Access::FirmwareFileName(f), "C:\\a.dfu");
  Access::Phase(f) = upDownload;
  Access::UpdateControls(f);
  for (int i = 0; i < 3; ++i) f.BlinkHintTextTimerTimer(f.BlinkHintTextTimer);
  EXPECT_FALSE(f.HintLabel->Visible());
  EXPECT_EQ(f.BlinkHintTextTimer->Interval(), 3000u);
  EXPECT_TRUE(f.BlinkHintTextTimer->Enabled());
}

namespace {

// The intervals that this program's calls of SetTimer give the blink timer,
// each with whether the hint was shown when it was armed (a tick arms the
// timer for the next spell before it shows or hides the hint); every call
// goes on to the system.
struct BlinkTimerCalls {
  struct Arming {
    UINT ms;
    bool shown;
  };
  static UINT_PTR id;
  static TLabel* hint;
  static std::vector<Arming> armings;
  static UINT_PTR(WINAPI* system)(HWND, UINT_PTR, UINT, TIMERPROC);
  static UINT_PTR WINAPI Record(HWND w, UINT_PTR timer, UINT ms, TIMERPROC proc) {
    if (timer == id) armings.push_back({ms, hint->Visible()});
    return system(w, timer, ms, proc);
  }
};
UINT_PTR BlinkTimerCalls::id;
TLabel* BlinkTimerCalls::hint;
std::vector<BlinkTimerCalls::Arming> BlinkTimerCalls::armings;
UINT_PTR(WINAPI* BlinkTimerCalls::system)(HWND, UINT_PTR, UINT, TIMERPROC);

}  // namespace

TEST_F(WindowTest, BlinkCycleRunsOnTheTimer) {
  StartWindow();
  TMajorForm& f = *MajorForm;
  // The timer's id is the component's address.
  BlinkTimerCalls::id = reinterpret_cast<UINT_PTR>(f.BlinkHintTextTimer);
  BlinkTimerCalls::hint = f.HintLabel;
  BlinkTimerCalls::system = &SetTimer;  // taken through the import table, before it is changed
  void** slot = ImportSlot("user32.dll", reinterpret_cast<void*>(BlinkTimerCalls::system));
  ASSERT_NE(nullptr, slot) << "no import of SetTimer found in this program";
  void* const original = SwapImport(slot, reinterpret_cast<void*>(&BlinkTimerCalls::Record));
  struct Restore {
    void** slot;
    void* original;
    ~Restore() { SwapImport(slot, original); }
  } restore{slot, original};

  auto hidden = [&] { return !f.HintLabel->Visible(); };
  auto shown = [&] { return f.HintLabel->Visible(); };
  // At least one whole cycle driven by the timer alone: from a shown hint
  // out, in and out again. However late a busy machine lets each tick come,
  // and however many of them it lets come between two looks, each change
  // must arm the system's timer with the length of the spell it begins:
  // 600 ms hidden, 3000 ms shown.
  ASSERT_TRUE(PumpUntil(shown, kWaitMs)) << "the hint was not shown";
  BlinkTimerCalls::armings.clear();  // nothing has been dispatched since it was seen
  ASSERT_TRUE(PumpUntil(hidden, kWaitMs)) << "the hint never went out";
  ASSERT_TRUE(PumpUntil(shown, kWaitMs)) << "the hint stayed hidden";
  ASSERT_TRUE(PumpUntil(hidden, kWaitMs)) << "the hint stayed shown";
  const std::vector<BlinkTimerCalls::Arming>& armings = BlinkTimerCalls::armings;
  ASSERT_GE(armings.size(), 3u) << "changes that armed the blink timer";
  for (size_t i = 0; i < armings.size(); ++i) {
    EXPECT_EQ(armings[i].shown, i % 2 == 0) << "arming " << i << ": the changes alternate from shown";
    EXPECT_EQ(armings[i].ms, armings[i].shown ? 600u : 3000u)
        << "arming " << i << ", made as the hint " << (armings[i].shown ? "went out" : "came back");
  }
}

// ---------------------------------------------------------------- settings

TEST_F(WindowTest, RememberedFileIsReadAtStartAndShownDisabled) {
  // The file is rejected by the start-up check; what matters here is what was read.
  WriteSettingsValue("C:\\firmware\\VRX_0105.dfu");
  Application->CreateForm(MajorForm);
  EXPECT_STREQ(Access::FirmwareFileName(*MajorForm), "C:\\firmware\\VRX_0105.dfu");
  EXPECT_EQ(MajorForm->DFUFileNameLabel->Caption(), "C:\\firmware\\VRX_0105.dfu");
  EXPECT_FALSE(IsWindowEnabled(MajorForm->DFUFileNameLabel->Handle()));
  EXPECT_EQ(Access::IniFileName(*MajorForm), SettingsPath());
}

TEST_F(WindowTest, ARememberedValueOver255CharactersIsCut) {
  const std::string value = "C:\\" + std::string(290, 'p') + ".dfu";
  WriteSettingsValue(value);
  Application->CreateForm(MajorForm);
  EXPECT_EQ(std::string(Access::FirmwareFileName(*MajorForm)), value.substr(0, 255));
}

TEST_F(WindowTest, CloseWritesTheFileNameAndTheNextStartReadsIt) {
  ScratchFolder scratch;
  const std::string firmware = scratch.File("VRX_0105.dfu");
  WriteFirmware(firmware, true, "Tarn Wick VOLMARIX RX firmware");
  WriteSettingsValue(firmware);
  StartWindow();
  ASSERT_STREQ(Access::FirmwareFileName(*MajorForm), firmware.c_str());
  DeleteSettings();
  boxes.clear();  // whatever the start-up refresh had to say
  Click(MajorForm->ExitButton);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(ReadSettingsValue(), firmware);
  EXPECT_EQ(engine->Counts().destroys, 1);
  EXPECT_EQ(Access::Engine(*MajorForm), nullptr);
  EXPECT_FALSE(MajorForm->BlinkHintTextTimer->Enabled());
  EXPECT_FALSE(MajorForm->ProgressTimer->Enabled());
  EXPECT_FALSE(MajorForm->CheckUSBConnectionTimer->Enabled());
  EXPECT_TRUE(boxes.empty()) << boxes.front().text;
}

TEST_F(WindowTest, CloseWithNoFileWritesAnEmptyValue) {
  StartWindow();
  ASSERT_EQ(ReadSettingsValue(), "<missing>");
  SendMessageA(MajorForm->Handle(), WM_CLOSE, 0, 0);  // the title bar's close box
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(ReadSettingsValue(), "");
  char raw[256] = {};
  GetPrivateProfileSectionA("Setting", raw, sizeof raw, SettingsPath().c_str());
  EXPECT_STREQ(raw, "DFU_FileName=");
  DestroyWindow();
  StartWindow();
  EXPECT_STREQ(Access::FirmwareFileName(*MajorForm), "");
}

TEST_F(WindowTest, CloseIsRefusedWhileAPhaseRunsAndNothingIsWritten) {
  StartWindow();
  TMajorForm& f = *MajorForm;
  Access::DevicePresent(f) = true;
  lstrcpyA(Access::FirmwareFileName(f), "C:\\a.dfu");
  Access::Phase(f) = upReconfigure;
  Access::UpdateControls(f);
  boxes.clear();
  SendMessageA(f.Handle(), WM_CLOSE, 0, 0);
  Application->ProcessMessages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Firmware upgrading is in progress.");
  EXPECT_EQ(boxes[0].caption, "NOTE");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  EXPECT_FALSE(Application->Terminated());
  EXPECT_EQ(ReadSettingsValue(), "<missing>");
  EXPECT_NE(Access::Engine(f), nullptr);
  EXPECT_EQ(engine->Counts().destroys, 0);
  EXPECT_TRUE(f.BlinkHintTextTimer->Enabled());
  EXPECT_TRUE(IsWindowVisible(f.Handle()));
}

TEST_F(WindowTest, TheTaskbarButtonClosesAndActivatesThroughTheMainForm) {
  StartWindow();
  TMajorForm& f = *MajorForm;
  // The taskbar button is the application window's: its close and its
  // activation must reach the form.
  const HWND button = Application->Handle();
  ASSERT_EQ(GetWindow(f.Handle(), GW_OWNER), button);
  ASSERT_TRUE(IsWindowVisible(button));

  SetActiveWindow(button);
  EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == f.Handle(); }, kWaitMs))
      << "active: " << GetActiveWindow() << ", form: " << f.Handle();

  // While a phase runs the close is refused, as at the form's close box.
  Access::DevicePresent(f) = true;
  lstrcpyA(Access::FirmwareFileName(f), "C:\\a.dfu");
  Access::Phase(f) = upDownload;
  Access::UpdateControls(f);
  boxes.clear();
  SendMessageA(button, WM_SYSCOMMAND, SC_CLOSE, 0);
  Application->ProcessMessages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, TextOf(IDS_UPGRADE_RUNNING));
  EXPECT_FALSE(Application->Terminated());
  EXPECT_TRUE(IsWindow(f.Handle()) && IsWindowVisible(f.Handle()));
  EXPECT_NE(Access::Engine(f), nullptr);

  // Idle, it closes the way the form closes: engine gone, settings written.
  Access::Phase(f) = upIdle;
  SendMessageA(button, WM_SYSCOMMAND, SC_CLOSE, 0);
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Access::Engine(f), nullptr);
  EXPECT_EQ(engine->Counts().destroys, 1);
  EXPECT_EQ(ReadSettingsValue(), "C:\\a.dfu");
  EXPECT_TRUE(IsWindow(f.Handle())) << "the form's window outlives the close until the form is deleted";
}

namespace {

// This process's own application-data folder, in a scratch folder, without
// the settings folder in it: the user's registry keys are replaced for this
// process only (RegOverridePredefKey), so that the shared folder of the
// prefix, which other test programs use at the same time, is left alone.
struct OwnApplicationData {
  ScratchFolder scratch;
  std::string appData = scratch.File("AppData");
  std::string keyName = "Software\\KAVI tests\\user " + std::to_string(GetCurrentProcessId());
  HKEY user = nullptr;

  OwnApplicationData() {
    CreateDirectoryA(appData.c_str(), nullptr);
    RegDeleteTreeA(HKEY_CURRENT_USER, keyName.c_str());
    if (RegCreateKeyExA(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user,
                        nullptr) != ERROR_SUCCESS)
      return;
    for (const char* folders : {"User Shell Folders", "Shell Folders"}) {
      HKEY k;
      const std::string path = std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\") + folders;
      if (RegCreateKeyExA(user, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
          ERROR_SUCCESS)
        continue;
      RegSetValueExA(k, "AppData", 0, REG_SZ, reinterpret_cast<const BYTE*>(appData.c_str()),
                     static_cast<DWORD>(appData.size() + 1));
      RegCloseKey(k);
    }
    RegOverridePredefKey(HKEY_CURRENT_USER, user);
  }
  ~OwnApplicationData() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (user) RegCloseKey(user);
    RegDeleteTreeA(HKEY_CURRENT_USER, keyName.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\KAVI tests");  // when no other run uses it
    RemoveFolderAndFiles(appData + "\\KAVIM");
    RemoveDirectoryA(appData.c_str());
  }
};

bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

TEST_F(WindowTest, TheSettingsFolderIsMadeWhenMissing) {
  OwnApplicationData own;
  char appData[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
  ASSERT_EQ(std::string(appData), own.appData) << "the application-data folder is not this test's own";
  const std::string folder = own.appData + "\\KAVIM";
  ASSERT_FALSE(IsFolder(folder));

  StartWindow();
  EXPECT_TRUE(IsFolder(folder)) << folder << " was not made";
  EXPECT_EQ(Access::IniFileName(*MajorForm), SettingsPath());
  // The settings file is written into the new folder at close.
  lstrcpyA(Access::FirmwareFileName(*MajorForm), "C:\\a.dfu");
  Click(MajorForm->ExitButton);
  EXPECT_EQ(ReadSettingsValue(), "C:\\a.dfu");
  EXPECT_EQ(SettingsPath().rfind(folder + "\\", 0), 0u) << SettingsPath();
}

TEST_F(WindowTest, UnreadableSettingsGiveAnEmptyNameAndUnwritableOnesAreReportedAtClose) {
  // A folder in the settings file's place can be neither read nor written.
  const std::string path = SettingsPath();
  CreateDirectoryA(path.substr(0, path.find_last_of('\\')).c_str(), nullptr);
  ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
  StartWindow();
  EXPECT_STREQ(Access::FirmwareFileName(*MajorForm), "");
  for (const ShownBox& b : boxes) EXPECT_NE(b.type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR)) << b.text;

  boxes.clear();
  Click(MajorForm->ExitButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Unable to write to " + path);
  EXPECT_EQ(boxes[0].caption, "VOLMARIX RX Bluetooth Firmware Upgrader");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  // The window closes anyway, and the destroyed engine is never used again.
  EXPECT_TRUE(Application->Terminated());
  SendMessageA(MajorForm->Handle(), WM_CLOSE, 0, 0);
  EngineCounts counts = engine->Counts();
  EXPECT_EQ(counts.destroys, 1);
  EXPECT_EQ(counts.usesAfterDestroy, 0);
  RemoveDirectoryA(path.c_str());
}

// ---------------------------------------------------------------- exceptions

TEST_F(WindowTest, AnExceptionFromAHandlerIsShownTitledWithTheApplicationAndTheLoopGoesOn) {
  StartWindow();
  TMajorForm& f = *MajorForm;
  TNotifyEvent exit = f.ExitButton->OnClick;
  f.ExitButton->OnClick.Target = nullptr;
  f.ExitButton->OnClick.Call = [](TObject*, TObject*) { throw Exception("Disk full"); };
  boxes.clear();
  Click(f.ExitButton);
  f.ExitButton->OnClick.Call = [](TObject*, TObject*) { throw 42; };
  Click(f.ExitButton);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Disk full");
  EXPECT_EQ(boxes[0].caption, "VOLMARIX RX Bluetooth Firmware Upgrader");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  EXPECT_EQ(boxes[1].text, "");
  EXPECT_FALSE(Application->Terminated());
  f.ExitButton->OnClick = exit;
  Click(f.ExitButton);
  EXPECT_TRUE(Application->Terminated());
}

// ---------------------------------------------------------------- WrapLabelText

TEST_F(WindowTest, WrapLabelTextBreaksWhereALineGetsWiderThanTheLabel) {
  StartWindow();
  TMajorForm& f = *MajorForm;
  TLabel* label = new TLabel(&f, f.Handle(), *f.Font());  // owned by the form
  const int abc = label->Canvas().TextWidth("ABC");
  const int widest = label->Canvas().TextWidth("W");
  ASSERT_GT(abc, 0);
  struct Case {
    const char* name;
    int width;
    std::string text, expected;
  };
  const Case cases[] = {
      {"narrower than the label", abc + 20, "ABC", "ABC"},
      {"exact fit", abc, "ABC", "ABC"},
      {"one pixel over", abc - 1, "ABCABC", "AB\nCA\nBC"},
      {"exact fit, then more", abc, "ABCABCA", "ABC\nABC\nA"},
      {"narrower than one character", widest - 1, "WWW", "\nW\nW\nW"},
      {"empty text", abc, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    label->SetBounds(0, 0, c.width, 41);
    label->SetCaption("previous");
    Access::WrapLabelText(f, label, c.text);
    EXPECT_EQ(label->Caption(), c.expected);
    EXPECT_EQ(WindowText(label->Handle()), c.expected);
  }
}
