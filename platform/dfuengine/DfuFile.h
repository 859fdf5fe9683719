// Layout of the simulated firmware file: a description header, the image and
// the standard USB DFU 1.1 suffix. Shared by the engine's file check and mkdfu.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace dfufile {

#pragma pack(push, 1)
// At offset 0, followed by the description (UTF-16LE, no terminator), then
// the firmware image, then the suffix.
struct Header {
  char magic[4];              // "KVFW"
  uint16_t version;           // 1
  uint16_t descriptionUnits;  // UTF-16 code units of description that follow
};
// The last 16 bytes of every DFU file (USB DFU 1.1, appendix B).
struct Suffix {
  uint16_t bcdDevice;     // device release the firmware is for
  uint16_t idProduct;
  uint16_t idVendor;
  uint16_t bcdDFU;        // 0x0100
  uint8_t signature[3];   // 'U', 'F', 'D' in file order
  uint8_t bLength;        // 16
  uint32_t dwCRC;         // CRC over every byte of the file before this field
};
#pragma pack(pop)
static_assert(sizeof(Header) == 8, "header is 8 bytes");
static_assert(offsetof(Header, descriptionUnits) == 6, "header layout");
static_assert(sizeof(Suffix) == 16, "suffix is 16 bytes");
static_assert(offsetof(Suffix, bcdDFU) == 6, "suffix layout");
static_assert(offsetof(Suffix, signature) == 8, "suffix layout");
static_assert(offsetof(Suffix, bLength) == 11, "suffix layout");
static_assert(offsetof(Suffix, dwCRC) == 12, "suffix layout");

const char kMagic[4] = {'K', 'V', 'F', 'W'};
const uint16_t kVersion = 1;
const uint16_t kBcdDfu = 0x0100;

// CRC-32 (reflected polynomial 0xEDB88320) started at 0xFFFFFFFF and not
// inverted at the end, as DFU suffixes carry it.
uint32_t DfuCrc(const uint8_t* data, size_t size);

// What a file says about itself.
struct Info {
  bool hasSuffix = false;  // signature found: the ids below are the suffix's
  bool valid = false;      // suffix well formed and CRC matching
  uint16_t vendor = 0, product = 0, release = 0;
  std::wstring description;  // empty without a header
};
Info Inspect(const std::vector<uint8_t>& file);

// What mkdfu writes.
struct Contents {
  std::wstring description;
  uint16_t vendor = 0x1209, product = 0x0001, release = 0x0105;
  uint32_t imageBytes = 32768;
  bool corruptCrc = false;
};
std::vector<uint8_t> Build(const Contents& contents);

// Whole-file I/O on wide paths; false on any failure. ReadFile refuses files
// above maxBytes.
bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>* out, size_t maxBytes);
bool WriteWholeFile(const wchar_t* path, const std::vector<uint8_t>& data);

}  // namespace dfufile
