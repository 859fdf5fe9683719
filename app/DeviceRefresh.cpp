// Device refresh and device identity of the main window.
// placeholder until the device refresh / upgrade sequence lands
#include "MainForm.h"

void TMajorForm::RefreshDevice() { UpdateControls(); }

void TMajorForm::ReadBluetoothAddress() { FBdAddress[0] = '\0'; }

void TMajorForm::RefreshUSBConnectionButtonClick(TObject*) { RefreshDevice(); }

void TMajorForm::CheckUSBConnectionTimerTimer(TObject*) {
  // Fires once per run: the remembered firmware file is tested after the refresh.
  CheckUSBConnectionTimer->SetEnabled(false);
  RefreshDevice();
  if (FFirmwareFileName[0]) CheckFirmwareFile();
}
