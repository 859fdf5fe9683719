// The upgrader's main window: its components, handlers and state. The layout
// comes from the form resource TMAJORFORM; the operations are spread over
// MainForm.cpp (life cycle, controls, hint, texts), FirmwareFile.cpp,
// DeviceRefresh.cpp, EngineEvents.cpp and UpgradeSequence.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "FlashRelay.h"
#include "ProgressHandover.h"
#include "Vcl.h"

// Phase of the upgrade sequence: the phase whose start call was issued last
// and whose completion is awaited, or upIdle.
enum TUpgradePhase : int32_t { upIdle = 0, upReconfigure = 1, upDownload = 2, upManifest = 3 };

class TMajorForm : public TForm {
 public:  // Published: the form resource binds these by name.
  TButton* RefreshUSBConnectionButton = nullptr;
  TButton* StartDFUUpgradeButton = nullptr;
  TButton* OpenDfuFileButton = nullptr;
  TButton* ExitButton = nullptr;
  TProgressBar* UpgradeProgressBar = nullptr;
  TLabel* InfoLabel = nullptr;
  TTimer* CheckUSBConnectionTimer = nullptr;
  TLabel* DFUFileNameLabel = nullptr;
  TOpenDialog* OpenDialog1 = nullptr;
  TLabel* DfuDeviceLabel = nullptr;
  TTimer* ProgressTimer = nullptr;
  TLabel* ElapsedLabel = nullptr;
  TLabel* HintLabel = nullptr;
  TTimer* BlinkHintTextTimer = nullptr;
  TLabel* ConfigInfoLabel = nullptr;
  TLabel* BdAddrInfoLabel = nullptr;

  void StartDFUUpgradeButtonClick(TObject* Sender);       // UpgradeSequence.cpp
  void FormCreate(TObject* Sender);                       // MainForm.cpp
  void FormClose(TObject* Sender, TCloseAction& Action);  // MainForm.cpp
  void ExitButtonClick(TObject* Sender);                  // MainForm.cpp
  void RefreshUSBConnectionButtonClick(TObject* Sender);  // DeviceRefresh.cpp
  void CheckUSBConnectionTimerTimer(TObject* Sender);     // DeviceRefresh.cpp
  void OpenDfuFileButtonClick(TObject* Sender);           // FirmwareFile.cpp
  void ProgressTimerTimer(TObject* Sender);               // UpgradeSequence.cpp
  void FormCloseQuery(TObject* Sender, bool& CanClose);   // MainForm.cpp
  void BlinkHintTextTimerTimer(TObject* Sender);          // MainForm.cpp

 private:
  // Every text field holds zero-terminated 8-bit text of at most 255
  // characters; copies into them are cut to fit.
  DfuEngineHandle FEngine = nullptr;  // the run's one engine; null after FormClose
  bool FDevicePresent = false;        // the last refresh listed a DFU device
  bool FCallbackRegistered = false;   // OnDfuEngineEvent is registered (once per run)
  bool FShowNoDeviceMessage = false;  // a refresh without a device warns
  // Set by the completion event on the engine's thread (release) after the
  // three codes below; read by the progress timer (acquire) before them.
  std::atomic<bool> FOperationFinished{false};
  char FIniFileName[256] = {};       // full path of the settings file
  char FFirmwareFileName[256] = {};  // chosen firmware file; empty: none
  char FDeviceName[256] = {};        // first DFU device of the last refresh that listed one
  char FBdAddress[256] = {};         // 12 upper-case hex digits, or empty
  uint32_t FStartTick = 0;           // GetTickCount at the upgrade's start
  std::string FHintText;             // the hint line; empty: no hint
  TUpgradePhase FPhase = upIdle;
  // Codes of the last completion event; written on the engine's thread.
  std::atomic<int32_t> FResultCode{0};
  std::atomic<int32_t> FOperation{0};
  std::atomic<int32_t> FSubOperation{0};
  // EngineEvents.cpp: progress events on their way from the engine's thread
  // to the GUI thread, where ShowProgress puts them on the status line and bar.
  ProgressHandover FProgress{&TMajorForm::ShowProgress, this};
  static void ShowProgress(void* Form, int32_t Percent, int32_t Operation);
  void ShowStatusLine(int32_t Percent, int32_t Operation);

  // MainForm.cpp
  void UpdateControls();
  void WrapLabelText(TLabel* Label, const std::string& Text);
  std::string LoadText(int Id);
  // FirmwareFile.cpp
  void CheckFirmwareFile();
  // DeviceRefresh.cpp
  void RefreshDevice();
  void ReadBluetoothAddress();

  friend struct TMajorFormTestAccess;  // tests read and set the private state

 public:
  // EngineEvents.cpp; called by OnDfuEngineEvent on the engine's thread.
  void HandleEngineEvent(DfuEventKind Kind, const DfuStatusRecord* Status);

  explicit TMajorForm(TComponent* Owner);
  ~TMajorForm() override;
};

// The one main window; set when the application creates it, never cleared.
extern TMajorForm* MajorForm;

// The callback registered with the bridge: forwards every event to MajorForm.
void OnDfuEngineEvent(DfuEventKind Kind, const DfuStatusRecord* Status);
