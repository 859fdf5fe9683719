// The upgrade sequence: the Start command opens the device and starts
// reconfigure; the 100 ms timer shows the elapsed time and, once a phase has
// completed, starts the next one or ends the upgrade with its message.
#include <windows.h>

#include <atomic>
#include <stdio.h>

#include "EngineNames.h"
#include "MainForm.h"
#include "ResourceIds.h"
#include "TickSource.h"
#include "UpgradeText.h"

void TMajorForm::StartDFUUpgradeButtonClick(TObject* /*Sender*/) {
  RefreshDevice();
  if (!FDevicePresent) return;
  CheckFirmwareFile();
  if (FFirmwareFileName[0] == '\0') return;

  if (!FCallbackRegistered) {
    DFUEngine_SetCallback(FEngine, OnDfuEngineEvent);
    FCallbackRegistered = true;
  }
  bool ok = DFUEngine_CreateUSB(FEngine, FDeviceName);
  if (ok) {
    InfoLabel->SetCaption(LoadText(IDS_STATUS_RECONFIGURE));
    InfoLabel->SetVisible(true);
    UpgradeProgressBar->SetPosition(0);
    UpgradeProgressBar->SetVisible(true);
    ElapsedLabel->SetCaption("");
    ElapsedLabel->SetVisible(true);
    FPhase = upReconfigure;
    ProgressTimer->SetEnabled(true);
    FStartTick = UpgradeTickCount();
    FResultCode.store(0, std::memory_order_relaxed);
    FOperation.store(0, std::memory_order_relaxed);
    FSubOperation.store(0, std::memory_order_relaxed);
    // Cleared before the start call and never after it: a completion sent
    // while the call still runs is kept for the next tick.
    FOperationFinished.store(false, std::memory_order_release);
    ok = DFUEngine_StartReconfigure(FEngine, false, true, FFirmwareFileName);
  }
  UpdateControls();
  if (ok) return;

  ProgressTimer->SetEnabled(false);
  vcl::ShowMessageBox(Handle(), LoadText(IDS_UPGRADE_FAILED).c_str(),
                      LoadText(IDS_CAPTION_ERROR).c_str(), MB_OK | MB_ICONERROR);
  FPhase = upIdle;
  UpdateControls();
}

void TMajorForm::ProgressTimerTimer(TObject* /*Sender*/) {
  if (FPhase != upIdle) {
    char line[256];
    FormatElapsedLine(line, LoadText(IDS_LABEL_ELAPSED).c_str(), FStartTick, UpgradeTickCount());
    ElapsedLabel->SetCaption(line);
  }
  // The tick delivers waiting progress itself, so that a lost wake-up of
  // the hand-over can delay the display by one tick at most, never stop it.
  FProgress.DeliverWaiting();
  if (!FOperationFinished.load(std::memory_order_acquire)) return;
  // The phase's own progress is shown before its end is acted on, so that
  // none of it lands under the next phase's text.
  if (!FProgress.CompletionDelivered()) return;
  // Each code is read once: a later completion may overwrite them at any
  // time, and one tick must not mix two outcomes or name a success as failed.
  const int32_t resultCode = FResultCode.load(std::memory_order_relaxed);
  const int32_t operation = FOperation.load(std::memory_order_relaxed);
  const int32_t subOperation = FSubOperation.load(std::memory_order_relaxed);

  // Back to idle, then a refresh that may find the device gone, silently.
  auto closingSteps = [this] {
    FPhase = upIdle;
    FShowNoDeviceMessage = false;
    UpdateControls();
    RefreshDevice();
    UpdateControls();
    FShowNoDeviceMessage = true;
  };
  auto messageBox = [this](const char* text, int caption, UINT icon) {
    vcl::ShowMessageBox(Handle(), text, LoadText(caption).c_str(), MB_OK | icon);
  };

  if (resultCode != 0) {
    ProgressTimer->SetEnabled(false);
    const char* const names[3] = {ResultCodeName(resultCode), OperationName(operation),
                                  SubOperationName(subOperation)};
    char message[256];
    FillNamePlaceholders(message, LoadText(IDS_UPGRADE_FAILED_CODES).c_str(), names);
    messageBox(message, IDS_CAPTION_ERROR, MB_ICONERROR);
    closingSteps();
    return;
  }

  // The next phase is entered before its start call, so a refused start
  // shows the new phase's text behind the message.
  auto enterPhase = [this](int text, TUpgradePhase phase) {
    InfoLabel->SetCaption(LoadText(text));
    InfoLabel->SetVisible(true);
    UpgradeProgressBar->SetPosition(0);
    UpgradeProgressBar->SetVisible(true);
    FPhase = phase;
    FOperationFinished.store(false, std::memory_order_release);
  };
  bool ok;
  switch (FPhase) {
    case upReconfigure:
      enterPhase(IDS_STATUS_DOWNLOAD, upDownload);
      ok = DFUEngine_StartDownload(FEngine, FFirmwareFileName);
      break;
    case upDownload:
      enterPhase(IDS_STATUS_MANIFEST, upManifest);
      ok = DFUEngine_StartManifest(FEngine);
      break;
    case upManifest: {
      ProgressTimer->SetEnabled(false);
      char line[256];
      snprintf(line, sizeof line, "%s %d%%", LoadText(IDS_STATUS_MANIFEST).c_str(), 100);
      InfoLabel->SetCaption(line);
      UpgradeProgressBar->SetPosition(100);
      messageBox(LoadText(IDS_UPGRADE_COMPLETE).c_str(), IDS_CAPTION_NOTE, MB_ICONINFORMATION);
      closingSteps();
      return;
    }
    default:  // no phase runs: nothing to advance
      return;
  }
  UpdateControls();
  if (ok) return;
  ProgressTimer->SetEnabled(false);
  messageBox(LoadText(IDS_UPGRADE_FAILED).c_str(), IDS_CAPTION_ERROR, MB_ICONERROR);
  closingSteps();
}
