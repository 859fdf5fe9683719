// The shipped upgrader as its user meets it: started from the build folder
// with a scenario, its window's controls found by their place on the form,
// its message boxes read and answered.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "AppProcess.h"
#include "MessageBoxes.h"
#include "WindowQuery.h"

namespace e2e {

// The window's controls, by the names the program gives them.
enum class Ctl {
  InfoLabel,
  DFUFileNameLabel,
  DfuDeviceLabel,
  ElapsedLabel,
  HintLabel,
  ConfigInfoLabel,
  BdAddrInfoLabel,
  RefreshUSBConnectionButton,
  StartDFUUpgradeButton,
  OpenDfuFileButton,
  ExitButton,
  UpgradeProgressBar,
  Count
};
const char* NameOf(Ctl c);

// The files the shipped program needs beside it; "" when all are built,
// else the first one missing.
std::string MissingDeliverable();

class Upgrader {
 public:
  // Starts the program with KAVI_SCENARIO naming the scenario file and
  // waits for its window. False, with the reason in *why, when the window
  // does not appear or lacks one of its controls.
  bool Launch(const std::wstring& scenario, std::string* why);

  // The control read afresh.
  uidriver::Control Get(Ctl c) const { return uidriver::Describe(hwnd_[int(c)]); }
  std::string Text(Ctl c) const { return uidriver::TextOf(hwnd_[int(c)]); }
  bool Enabled(Ctl c) const { return IsWindowEnabled(hwnd_[int(c)]) != FALSE; }
  bool Visible(Ctl c) const;
  int ProgressPosition() const;
  // Presses a button; false when it is disabled or hidden.
  bool Press(Ctl c) { return uidriver::Click(hwnd_[int(c)]); }

  // The next message box, read; false when none appears within kWaitMs
  // (WaitBound.h, the bound of every wait for the program).
  bool WaitBox(uidriver::MessageBoxInfo* box) const;
  // Whether a message box shows up within ms (for checking that none does).
  bool BoxWithin(DWORD ms) const;
  bool Answer(const uidriver::MessageBoxInfo& box) const;

  // As the close box of the title bar does.
  void RequestClose() const { uidriver::RequestClose(main_); }
  // A program's end, like its start, takes what the machine gives it.
  bool WaitExit() { return app_.WaitExit(kWaitMs); }
  bool Running() const { return app_.Running(); }
  HWND Window() const { return main_; }
  uidriver::AppProcess& Process() { return app_; }

  // Every control's state on one line each, for failure messages.
  std::string Dump() const;

  // Leaves a PNG of the window (and the boxes over it) in the build's
  // screenshots folder as <language>-<name>.png; returns its path.
  // Without settle the picture is taken at once (the window is changing).
  std::wstring Screenshot(const std::string& name, const std::vector<HWND>& above = {},
                          bool settle = true) const;

 private:
  uidriver::AppProcess app_;  // killed when the test ends, however it ends
  HWND main_ = nullptr;
  HWND hwnd_[int(Ctl::Count)] = {};
};

}  // namespace e2e
