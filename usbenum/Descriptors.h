// Reading one connected device's configuration descriptor and strings
// through its hub, and finding the firmware tag among its configuration
// strings. Used by the topology walk.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace usbenum {

// One string descriptor read from one device; a device's entries form a
// singly linked list whose first entry is string descriptor zero (the
// language list). Each entry is one block; FreeStringList releases a list.
struct StringEntry {
  StringEntry* next;
  uint8_t index;          // 0 for string descriptor zero
  uint16_t languageId;    // 0 for string descriptor zero
  uint8_t descriptor[1];  // bLength bytes as the device sent them (even, 2..254)
};
constexpr size_t kStringEntryHeader = offsetof(StringEntry, descriptor);

// The upper-cased ANSI form of the string under test.
extern char TagScratch[256];

// Reads configuration `configIndex` of the device on `port`. Returns the
// request block (12-byte header, the whole descriptor at byte 12, exactly
// 12 + wTotalLength bytes) or null; the caller frees it with FreeBlock.
uint8_t* ReadConfigurationDescriptor(HANDLE hub, uint32_t port, uint8_t configIndex);

// Whether the device names at least one string: in its device descriptor
// (18 bytes) or in the configuration descriptor.
bool DeviceHasStrings(const uint8_t* deviceDescriptor, const uint8_t* configDescriptor);

// Reads the language list, then every string the device and configuration
// descriptors name, in every language. Returns the list's first entry or
// null (no language list); the caller frees it with FreeStringList.
StringEntry* ReadDeviceStrings(HANDLE hub, uint32_t port, const uint8_t* deviceDescriptor,
                               const uint8_t* configDescriptor);

// Tests the configuration strings named by the descriptor against the tag;
// a match is left in FirmwareTagText. list may be null.
void ScanConfigurationDescriptor(const uint8_t* configDescriptor, const StringEntry* list);

// Reads string `index` in `languageId`. Returns a new entry (next is null)
// or null when the read fails or the reply is refused.
StringEntry* ReadStringDescriptor(HANDLE hub, uint32_t port, uint8_t index, uint16_t languageId);

// Reads string `index` in each of `languageCount` languages (16-bit
// little-endian IDs at languageIds) and links what comes back behind tail.
// Returns the new tail: tail itself when nothing was read.
StringEntry* ReadStringInAllLanguages(HANDLE hub, uint32_t port, uint8_t index, uint32_t languageCount,
                                      const uint8_t* languageIds, StringEntry* tail);

// Tests the string that a configuration entry's iConfiguration names.
void MatchConfigurationString(const uint8_t* configEntry, const StringEntry* list);

// Tests every entry of the list with this index, in list order; each match
// overwrites FirmwareTagText.
void MatchFirmwareTag(uint8_t index, const StringEntry* list);

// Frees every entry along next. Null does nothing.
void FreeStringList(StringEntry* list);

}  // namespace usbenum
