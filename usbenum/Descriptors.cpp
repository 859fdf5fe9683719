// Configuration and string descriptors of one device, read through its hub
// with IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, and the firmware tag test.
#include "Descriptors.h"

#include <cstring>

#include "DeviceIo.h"
#include "UsbLayouts.h"
#include "enum.h"

char FirmwareTagText[256];

namespace usbenum {

char TagScratch[256];

namespace {

constexpr size_t kConfigFirstRequest = kDescriptorRequestHeader + kConfigurationSize;   // 21
constexpr size_t kStringRequest = kDescriptorRequestHeader + kMaxStringRequest;         // 267

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void SetRequestHeader(uint8_t* block, uint32_t port, uint16_t wValue, uint16_t wIndex, uint16_t wLength) {
  USB_DESCRIPTOR_REQUEST header = {};
  header.ConnectionIndex = port;
  header.wValue = wValue;
  header.wIndex = wIndex;
  header.wLength = wLength;
  std::memcpy(block, &header, kDescriptorRequestHeader);
}

// Sends the request block in place; true when the driver succeeded and
// reported exactly `expected` bytes.
bool SendDescriptorRequest(HANDLE hub, uint8_t* block, size_t size, size_t expected) {
  DWORD returned = 0;
  BOOL ok = SendRequest(hub, kIoctlGetDescriptorFromNodeConnection, block, static_cast<DWORD>(size), block,
                        static_cast<DWORD>(size), &returned);
  return ok && returned == expected;
}

// Visits the entries of a configuration descriptor in order until visit
// answers false or the lengths end the walk: a zero bLength, or an entry
// that would reach past wTotalLength.
template <typename Visit>
void WalkConfiguration(const uint8_t* config, Visit visit) {
  const size_t total = Read16(config + kConfigWTotalLength);
  size_t offset = 0;
  while (offset + 2 < total) {
    const uint8_t* entry = config + offset;
    const uint8_t length = entry[0];
    if (length == 0 || offset + length > total) return;
    if (!visit(entry)) return;
    offset += length;
  }
}

bool InterfaceLengthOk(uint8_t length) { return length == kInterfaceSize || length == kInterfaceSizeWithAssociation; }

// The string index an entry names, if its type is one that names strings and
// its length is one the reading walks accept; `valid` tells the length check.
struct NamedString {
  bool names;     // a configuration or interface entry
  bool valid;     // its length is accepted
  uint8_t index;  // the string it names (0: none)
};

NamedString StringNamedBy(const uint8_t* entry) {
  switch (entry[1]) {
    case kConfigurationDescriptorType:
      return {true, entry[0] == kConfigurationSize,
              entry[0] == kConfigurationSize ? entry[kConfigIConfiguration] : uint8_t{0}};
    case kInterfaceDescriptorType:
      return {true, InterfaceLengthOk(entry[0]), InterfaceLengthOk(entry[0]) ? entry[kInterfaceIInterface] : uint8_t{0}};
    default:
      return {false, true, 0};
  }
}

}  // namespace

uint8_t* ReadConfigurationDescriptor(HANDLE hub, uint32_t port, uint8_t configIndex) {
  const uint16_t wValue = static_cast<uint16_t>((kConfigurationDescriptorType << 8) | configIndex);
  uint8_t first[kConfigFirstRequest] = {};
  SetRequestHeader(first, port, wValue, 0, kConfigurationSize);
  if (!SendDescriptorRequest(hub, first, sizeof first, sizeof first)) return nullptr;
  const uint16_t total = Read16(first + kDescriptorRequestHeader + kConfigWTotalLength);
  if (total < kConfigurationSize) return nullptr;

  const size_t size = kDescriptorRequestHeader + total;
  uint8_t* block = static_cast<uint8_t*>(AllocBlock(size));
  if (!block) return nullptr;
  SetRequestHeader(block, port, wValue, 0, total);
  if (!SendDescriptorRequest(hub, block, size, size) ||
      Read16(block + kDescriptorRequestHeader + kConfigWTotalLength) != total) {
    FreeBlock(block);
    return nullptr;
  }
  return block;
}

bool DeviceHasStrings(const uint8_t* deviceDescriptor, const uint8_t* configDescriptor) {
  if (deviceDescriptor[kDeviceIManufacturer] || deviceDescriptor[kDeviceIProduct] ||
      deviceDescriptor[kDeviceISerialNumber])
    return true;
  bool answer = false;
  WalkConfiguration(configDescriptor, [&](const uint8_t* entry) {
    NamedString named = StringNamedBy(entry);
    if (!named.names) return true;
    answer = named.valid && named.index != 0;
    return named.valid && !answer;
  });
  return answer;
}

StringEntry* ReadStringDescriptor(HANDLE hub, uint32_t port, uint8_t index, uint16_t languageId) {
  uint8_t block[kStringRequest] = {};
  SetRequestHeader(block, port, static_cast<uint16_t>((kStringDescriptorType << 8) | index), languageId,
                   kMaxStringRequest);
  DWORD returned = 0;
  if (!SendRequest(hub, kIoctlGetDescriptorFromNodeConnection, block, sizeof block, block, sizeof block, &returned))
    return nullptr;
  const uint8_t* descriptor = block + kDescriptorRequestHeader;
  const uint8_t length = descriptor[0];
  // A descriptor shorter than its own two-byte header is refused too, so
  // every accepted one has room for what the readers take from it.
  if (descriptor[1] != kStringDescriptorType || returned != kDescriptorRequestHeader + length || length % 2 != 0 ||
      length < 2)
    return nullptr;

  StringEntry* entry = static_cast<StringEntry*>(AllocBlock(kStringEntryHeader + length));
  if (!entry) return nullptr;
  entry->next = nullptr;
  entry->index = index;
  entry->languageId = languageId;
  std::memcpy(entry->descriptor, descriptor, length);
  return entry;
}

StringEntry* ReadStringInAllLanguages(HANDLE hub, uint32_t port, uint8_t index, uint32_t languageCount,
                                      const uint8_t* languageIds, StringEntry* tail) {
  for (uint32_t i = 0; i < languageCount; ++i) {
    StringEntry* entry = ReadStringDescriptor(hub, port, index, Read16(languageIds + 2 * i));
    if (!entry) continue;
    tail->next = entry;
    tail = entry;
  }
  return tail;
}

StringEntry* ReadDeviceStrings(HANDLE hub, uint32_t port, const uint8_t* deviceDescriptor,
                               const uint8_t* configDescriptor) {
  StringEntry* head = ReadStringDescriptor(hub, port, 0, 0);
  if (!head) return nullptr;
  const uint32_t languageCount = (head->descriptor[0] - 2u) / 2u;
  const uint8_t* languageIds = head->descriptor + 2;
  StringEntry* tail = head;

  static const size_t kDeviceStrings[] = {kDeviceIManufacturer, kDeviceIProduct, kDeviceISerialNumber};
  for (size_t field : kDeviceStrings) {
    if (deviceDescriptor[field])
      tail = ReadStringInAllLanguages(hub, port, deviceDescriptor[field], languageCount, languageIds, tail);
  }
  WalkConfiguration(configDescriptor, [&](const uint8_t* entry) {
    NamedString named = StringNamedBy(entry);
    if (named.index) tail = ReadStringInAllLanguages(hub, port, named.index, languageCount, languageIds, tail);
    return named.valid;
  });
  return head;
}

void ScanConfigurationDescriptor(const uint8_t* configDescriptor, const StringEntry* list) {
  WalkConfiguration(configDescriptor, [&](const uint8_t* entry) {
    if (entry[1] == kConfigurationDescriptorType && entry[0] == kConfigurationSize)
      MatchConfigurationString(entry, list);
    return true;
  });
}

void MatchConfigurationString(const uint8_t* configEntry, const StringEntry* list) {
  if (configEntry[kConfigIConfiguration]) MatchFirmwareTag(configEntry[kConfigIConfiguration], list);
}

void MatchFirmwareTag(uint8_t index, const StringEntry* list) {
  for (const StringEntry* entry = list; entry; entry = entry->next) {
    if (entry->index != index) continue;
    std::memset(TagScratch, 0, sizeof TagScratch);
    const int units = (entry->descriptor[0] - 2) / 2;
    if (units > 0) {
      WCHAR text[127];  // the entry's bytes need not be WCHAR-aligned
      std::memcpy(text, entry->descriptor + 2, units * sizeof(WCHAR));
      // 255 bytes leave the last byte of TagScratch as the terminator. A text
      // that does not fit (code pages of more than two bytes a character)
      // converts to nothing and so cannot match.
      if (WideCharToMultiByte(CP_ACP, 0, text, units, TagScratch, sizeof TagScratch - 1, nullptr, nullptr) == 0)
        continue;
    }
    for (char* c = TagScratch; *c; ++c)
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    if (std::strstr(TagScratch, "FW:") && std::strstr(TagScratch, "PSR:"))
      std::memcpy(FirmwareTagText, TagScratch, std::strlen(TagScratch) + 1);
  }
}

void FreeStringList(StringEntry* list) {
  while (list) {
    StringEntry* next = list->next;
    FreeBlock(list);
    list = next;
  }
}

}  // namespace usbenum
