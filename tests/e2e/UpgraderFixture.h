// What every end-to-end case of the upgrader shares: its own files, the
// scenario it writes, the started program, and checks of the window's
// control states.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "ProgramTexts.h"
#include "TestWorld.h"
#include "UnmanagedWindows.h"
#include "UpgraderWindow.h"

namespace e2e {

// The window's control-state rows (1: no device, 2: device and no file,
// 3: device, file and idle, 4: a phase running).
std::string RowMismatch(const Upgrader& app, int row);

class UpgraderTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Writes the scenario file: the default world with short phases, the
  // engine's call log, and then the extra text (whole sections).
  void WriteScenario(const std::string& engineKeys = "", const std::string& extraSections = "");
  // The sample firmware file of the maker, made once per case.
  std::wstring ValidFirmware();
  // Starts the program and waits for its window (fatal on failure).
  void Launch();
  // Waits until the control-state row holds (fatal when it does not).
  void ExpectRow(int row);
  // Of the program's top-level windows exactly one gets a taskbar button,
  // and it reads the application title (text 30001, without the version).
  void ExpectOneTaskbarButton(const char* when);
  // The engine's calls so far, one per line.
  std::string EngineLog() const { return ReadTextFile(engineLog_); }
  // The engine's phases held until the case lets them go, however slow the
  // machine (scenario key Hold): HoldKeys() goes into the engine keys;
  // HoldPhases(n) lets the engine's first n hold points pass and holds it at
  // the next one; ReleasePhases() lets every one pass.
  std::string HoldKeys() const { return "Hold=" + AnsiPath(hold_) + "\n"; }
  void HoldPhases(int passed = 0);
  void ReleasePhases() { DeleteFileW(hold_.c_str()); }

  TempFolder temp_;
  SettingsFile settings_;
  uidriver::UnmanagedWindows unmanaged_{{L"KAVIUpgraderMarovia.exe"}};
  Upgrader app_;  // killed first when the case ends
  std::wstring scenario_;
  std::wstring engineLog_;
  std::wstring hold_;
  std::wstring firmware_;
};

}  // namespace e2e
