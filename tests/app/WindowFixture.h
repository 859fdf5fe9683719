// What the window tests share: reach into TMajorForm's private state, record
// message boxes, answer the open dialog, pump messages with a time limit,
// and make and remove settings and firmware files.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MainForm.h"
#include "WaitBound.h"

struct TMajorFormTestAccess {
  static bool& DevicePresent(TMajorForm& f) { return f.FDevicePresent; }
  static char* FirmwareFileName(TMajorForm& f) { return f.FFirmwareFileName; }
  static const char* IniFileName(TMajorForm& f) { return f.FIniFileName; }
  static TUpgradePhase& Phase(TMajorForm& f) { return f.FPhase; }
  static const std::string& HintText(TMajorForm& f) { return f.FHintText; }
  static DfuEngineHandle Engine(TMajorForm& f) { return f.FEngine; }
  static void UpdateControls(TMajorForm& f) { f.UpdateControls(); }
  static void WrapLabelText(TMajorForm& f, TLabel* l, const std::string& t) { f.WrapLabelText(l, t); }
  static std::string LoadText(TMajorForm& f, int id) { return f.LoadText(id); }
  static void CheckFirmwareFile(TMajorForm& f) { f.CheckFirmwareFile(); }
};
using Access = TMajorFormTestAccess;

struct ShownBox {
  std::string text, caption;
  UINT type;
};

// Dispatches messages until done() holds or timeoutMs pass; returns done().
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);
// Dispatches messages for ms milliseconds.
void PumpFor(DWORD ms);

// <application data>\KAVIM\<this program's base name>.INI
std::string SettingsPath();
void DeleteSettings();
// The value of Setting/DFU_FileName, or "<missing>".
std::string ReadSettingsValue();
void WriteSettingsValue(const std::string& value);

// Deletes the files in folder, then the folder (which holds no folders).
void RemoveFolderAndFiles(const std::string& folder);

// A folder of this test's own under the temporary folder, emptied on Remove().
struct ScratchFolder {
  std::string path;
  ScratchFolder();
  ~ScratchFolder();
  std::string File(const std::string& name) const { return path + "\\" + name; }
};

// Writes a firmware file in the simulated engine's format that the engine
// calls valid or rejects, with the given description (text in the OEM code
// page, which is how the bridge hands it back).
void WriteFirmware(const std::string& path, bool valid, const std::string& description);

// How often the engine object was made and destroyed, and how many engine
// calls came after it was destroyed.
struct EngineCounts {
  int creates = 0, destroys = 0, usesAfterDestroy = 0;
};

// A scenario file for the simulated engine with the given [Engine] keys
// (lines "Key=value\n") and a log of every engine call; KAVI_SCENARIO names
// it while the object lives.
struct EngineScenario {
  explicit EngineScenario(const std::string& engineKeys);
  ~EngineScenario();
  EngineCounts Counts() const;
  // The logged engine calls that begin with prefix, in order.
  std::vector<std::string> Calls(const std::string& prefix) const;
  std::string file, log;
};

// Each test gets a fresh main window with recorded message boxes and an
// open dialog that answers through dialogAnswer.
class WindowTest : public ::testing::Test {
 protected:
  // The simulated world of a test; by default no DFU device is listed, so
  // the window starts in row 1 of its control table.
  virtual std::string EngineKeys() const { return "DeviceCount=0\n"; }
  void SetUp() override;
  void TearDown() override;

  // Creates and shows MajorForm (FormCreate runs), then lets the start-up
  // timer fire.
  void StartWindow();
  // Deletes the window, as the end of the program does.
  void DestroyWindow();
  // Clicks the button as a user does and dispatches what follows.
  void Click(TButton* button);
  std::string TextOf(int id) { return Access::LoadText(*MajorForm, id); }

  std::unique_ptr<EngineScenario> engine;
  std::vector<ShownBox> boxes;
  // Answers TOpenDialog::Execute; counts the calls and the FileName it started from.
  std::function<bool(TOpenDialog&)> dialogAnswer;
  std::vector<std::string> dialogStartNames;
};
