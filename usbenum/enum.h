// USB port enumeration: walks every host controller, hub and port and leaves
// the firmware tag string of a connected device in FirmwareTagText.
#pragma once

// Zero-terminated, upper-cased ANSI text holding "FW:" and "PSR:", or empty.
// The caller clears it before a scan; the scan only ever overwrites it.
extern char FirmwareTagText[256];

// Walks host controllers 0 to 9 synchronously. Not re-entrant.
void ScanUsbControllers();
