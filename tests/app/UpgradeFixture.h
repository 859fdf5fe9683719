// What the device-view and upgrade tests share: the real main window in this
// process over the real FlashRelay, the simulated engine, the test-engine
// stand-in and a simulated USB tree, all described by one scenario file that
// the test writes; message boxes are recorded through the class library's
// hook, which also lets a test look at the window behind each box.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MainForm.h"
#include "UsbSim.h"
#include "WaitBound.h"

struct TMajorFormTestAccess {
  static bool DevicePresent(TMajorForm& f) { return f.FDevicePresent; }
  static bool& ShowNoDeviceMessage(TMajorForm& f) { return f.FShowNoDeviceMessage; }
  static bool CallbackRegistered(TMajorForm& f) { return f.FCallbackRegistered; }
  static const char* FirmwareFileName(TMajorForm& f) { return f.FFirmwareFileName; }
  static const char* DeviceName(TMajorForm& f) { return f.FDeviceName; }
  static const char* BdAddress(TMajorForm& f) { return f.FBdAddress; }
  static TUpgradePhase& Phase(TMajorForm& f) { return f.FPhase; }
  static bool OperationFinished(TMajorForm& f) { return f.FOperationFinished.load(); }
  static void ClearOperationFinished(TMajorForm& f) { f.FOperationFinished.store(false); }
  static int32_t ResultCode(TMajorForm& f) { return f.FResultCode.load(); }
  static int32_t Operation(TMajorForm& f) { return f.FOperation.load(); }
  static int32_t SubOperation(TMajorForm& f) { return f.FSubOperation.load(); }
  static DfuEngineHandle Engine(TMajorForm& f) { return f.FEngine; }
  static std::string LoadText(TMajorForm& f, int id) { return f.LoadText(id); }
  static void RefreshDevice(TMajorForm& f) { f.RefreshDevice(); }
  static HWND ProgressWakeWindow(TMajorForm& f) { return f.FProgress.WakeWindow(); }
  // Stops the engine, and with it its phase threads, as the window's close does.
  static void DestroyEngine(TMajorForm& f) {
    if (f.FEngine) DFUEngine_Destroy(f.FEngine);
    f.FEngine = nullptr;
  }
};
using Access = TMajorFormTestAccess;

// Watches the program's own calls of DFUEngine_SetCallback: the entry of the
// running program's import table that the call goes through is pointed at a
// counter, which passes the call on. Undone when the spy goes.
class SetCallbackSpy {
 public:
  SetCallbackSpy();
  ~SetCallbackSpy();
  SetCallbackSpy(const SetCallbackSpy&) = delete;
  SetCallbackSpy& operator=(const SetCallbackSpy&) = delete;
  bool Installed() const { return slot_ != nullptr; }

  static int calls;
  static DfuEngineHandle engine;
  static DfuEventCallback callback;

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

struct ShownBox {
  std::string text, caption;
  UINT type;
};

// Dispatches messages until done() holds or timeoutMs pass; returns done().
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

// The caption, visibility and enabled state of a control as Windows has them.
std::string WindowText(TControl* control);
bool Shown(TControl* control);
bool Enabled(TControl* control);

// Lines of the scenario section's log that begin with prefix ("" for all).
std::vector<std::string> LogLines(const std::string& logPath, const std::string& prefix = "");

// A USB tree with one VOLMARIX RX on port 1 of controller 0 whose
// configuration string (index 3) is tag; no tag string when tag is null.
std::string UsbTreeWithTag(const char* tag);

class UpgradeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the scenario file: sections as given, plus the log keys of the
  // engine and the test engine. The simulated USB tree that the scan sees is
  // read from the same text.
  void SetScenario(const std::string& sections);
  // A firmware file that the engine accepts, named by the maker; its path.
  std::string WriteValidFirmware();
  // Makes the firmware file the remembered one for the next start.
  void RememberFirmware(const std::string& path);
  // Creates and shows MajorForm, then lets the start-up timer fire.
  void StartWindow();
  void DestroyWindow();
  // Clicks the button as a user does and dispatches what follows.
  void Click(TButton* button);
  // Dispatches messages until the count of message boxes reaches n.
  bool WaitForBoxes(size_t n, DWORD timeoutMs = kWaitMs);

  // The engine's phases held until the test lets them go, however slow the
  // machine (scenario key Hold): HoldKeys() goes into the [Engine] keys;
  // HoldPhases(n) lets the engine's first n hold points pass and holds it at
  // the next one (HoldPhases() before the start holds the first phase right
  // after its start notification); ReleasePhases() lets every one pass.
  std::string HoldKeys() const { return "Hold=" + HoldFile() + "\n"; }
  void HoldPhases(int passed = 0);
  void ReleasePhases();

  std::string TextOf(int id) { return Access::LoadText(*MajorForm, id); }
  std::vector<std::string> EngineLog(const std::string& prefix = "") { return LogLines(engineLog_, prefix); }
  std::vector<std::string> TestEngineLog(const std::string& prefix = "") {
    return LogLines(testEngineLog_, prefix);
  }
  void ClearLogs();
  // The simulated USB tree of the last scenario.
  usbsim::UsbSim& Usb() { return *usb_; }
  // The scan goes to the real device paths again.
  void UseRealUsb() {
    usbInstall_.reset();
    usb_.reset();
  }

  std::vector<ShownBox> boxes;
  // Runs inside the hook for each box, while the box would be on screen.
  std::function<void(const ShownBox&)> onBox;

  std::string folder_, scenario_, engineLog_, testEngineLog_;
  bool logCalls_ = true;  // SetScenario adds the log keys

 private:
  std::string HoldFile() const { return folder_ + "\\hold"; }
  std::unique_ptr<usbsim::UsbSim> usb_;
  std::unique_ptr<usbsim::ScopedInstall> usbInstall_;
};
