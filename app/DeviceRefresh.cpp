// Device refresh: the first DFU device the engine lists, the firmware and PSR
// names its tag text reports, and its Bluetooth device address read through
// the test-engine library.
#include <windows.h>

#include <string.h>

#include "DeviceIdentity.h"
#include "MainForm.h"
#include "ResourceIds.h"
#include "TestEngine.h"
#include "TextField.h"
#include "enum.h"

namespace {

// How the test engine reaches the device: transport 2 on the path below at
// 115200 baud, with two time-outs of 1000 ms.
const int32_t kTestEngineTransport = 2;
const char kTestEnginePath[] = "\\\\.\\csr0";
const int32_t kTestEngineBaud = 115200;
const int32_t kTestEngineTimeout1 = 1000;
const int32_t kTestEngineTimeout2 = 1000;

}  // namespace

void TMajorForm::RefreshDevice() {
  char nameList[DeviceNameListSlots * DeviceNameSlotSize];
  memset(nameList, 0, sizeof nameList);
  const int32_t count = DFUEngine_GetUSBDeviceNames(FEngine, nameList);
  if (count <= 0) {
    DfuDeviceLabel->SetCaption("");
    ConfigInfoLabel->SetCaption("");
    BdAddrInfoLabel->SetCaption("");
    FDevicePresent = false;
    UpdateControls();
    if (FShowNoDeviceMessage)
      vcl::ShowMessageBox(Handle(), LoadText(IDS_NO_DEVICE).c_str(),
                          LoadText(IDS_CAPTION_NOTE).c_str(), MB_OK | MB_ICONWARNING);
    return;
  }

  // Only the first slot counts; it is read no further than its own 256 bytes.
  char firstName[DeviceNameSlotSize];
  memcpy(firstName, nameList, sizeof firstName - 1);
  firstName[sizeof firstName - 1] = '\0';
  DfuDeviceLabel->SetCaption(firstName);
  CopyText(FDeviceName, firstName);

  memset(FirmwareTagText, 0, sizeof FirmwareTagText);
  ScanUsbControllers();
  char tag[sizeof FirmwareTagText];
  memcpy(tag, FirmwareTagText, sizeof tag - 1);
  tag[sizeof tag - 1] = '\0';

  if (tag[0] == '\0') {
    ConfigInfoLabel->SetCaption("");
  } else {
    char firmwareName[256], psrName[256], line[256];
    CutTagName(firmwareName, tag, "FW:", ".XPV", ".xpv/.xdv");
    CutTagName(psrName, tag, "PSR:", ".PSR", ".psr");
    FormatFileNameLine(line, LoadText(IDS_LABEL_FIRMWARE_FILE).c_str(), firmwareName,
                       LoadText(IDS_LABEL_PSR_FILE).c_str(), psrName);
    ConfigInfoLabel->SetCaption(line);

    ReadBluetoothAddress();
    if (FBdAddress[0] != '\0') {
      FormatAddressLine(line, LoadText(IDS_LABEL_DEVICE_ADDRESS).c_str(), FBdAddress);
      BdAddrInfoLabel->SetCaption(line);
    }
  }
  FDevicePresent = true;
  UpdateControls();
}

void TMajorForm::ReadBluetoothAddress() {
  memset(FBdAddress, 0, sizeof FBdAddress);
  const uint32_t handle = TestEngineOpen(kTestEngineTransport, kTestEnginePath, kTestEngineBaud,
                                         kTestEngineTimeout1, kTestEngineTimeout2);
  if (handle == 0) return;
  uint32_t lap = 0;
  uint8_t uap = 0;
  uint16_t nap = 0;
  if (TestEngineReadBdAddr(handle, &lap, &uap, &nap) == 1) FormatBdAddress(FBdAddress, lap, uap, nap);
  TestEngineClose(handle);
}

void TMajorForm::RefreshUSBConnectionButtonClick(TObject* /*Sender*/) { RefreshDevice(); }

void TMajorForm::CheckUSBConnectionTimerTimer(TObject* /*Sender*/) {
  // First of all, so that the start-up refresh runs exactly once.
  CheckUSBConnectionTimer->SetEnabled(false);
  RefreshDevice();
  if (FFirmwareFileName[0] != '\0') CheckFirmwareFile();
}
