// Reads and writes the simulated firmware file (header, image, DFU suffix).
#include "DfuFile.h"

#include <windows.h>

#include <cstring>

namespace dfufile {

// Bitwise CRC-32 over the reflected polynomial. The expression 0u - (crc & 1u) is all ones when
// the low bit is set and zero otherwise, so the polynomial is XORed in only for odd values, with
// no branch. The register is returned without a final inversion.
uint32_t DfuCrc(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

Info Inspect(const std::vector<uint8_t>& file) {
  Info info;
  // A file shorter than the 16-byte suffix yields an all-default Info, so hasSuffix, valid and the
  // description all stay empty.
  if (file.size() < sizeof(Suffix)) return info;
  const size_t suffixAt = file.size() - sizeof(Suffix);
  Suffix suffix;
  std::memcpy(&suffix, file.data() + suffixAt, sizeof suffix);
  // The three signature bytes are compared in file order. Only this decides hasSuffix; a
  // well-formed signature with a wrong CRC still reports the ids.
  info.hasSuffix = suffix.signature[0] == 'U' && suffix.signature[1] == 'F' &&
                   suffix.signature[2] == 'D';
  if (info.hasSuffix) {
    info.vendor = suffix.idVendor;
    info.product = suffix.idProduct;
    info.release = suffix.bcdDevice;
    // valid needs three things: bLength of 16, bcdDFU 0x0100, and a stored CRC equal to the CRC of
    // every byte except the last four. Those four bytes are dwCRC itself.
    info.valid = suffix.bLength == sizeof(Suffix) && suffix.bcdDFU == kBcdDfu &&
                 suffix.dwCRC == DfuCrc(file.data(), file.size() - sizeof suffix.dwCRC);
  }
  // The description is read whatever the verdict, as long as it lies wholly
  // before the suffix.
  Header header;
  if (suffixAt >= sizeof header) {
    std::memcpy(&header, file.data(), sizeof header);
    // The count is in UTF-16 units, so the byte count is twice that. For example, 3 units need 6
    // bytes, and the file must be at least 8 + 6 + 16 bytes long.
    const size_t bytes = size_t(header.descriptionUnits) * 2;
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) == 0 && header.version == kVersion &&
        bytes <= suffixAt - sizeof header) {
      info.description.resize(header.descriptionUnits);
      for (size_t i = 0; i < header.descriptionUnits; ++i) {
        const uint8_t* p = file.data() + sizeof header + 2 * i;
        // Each unit is put together low byte first, so the text reads as UTF-16LE whatever the
        // host order.
        info.description[i] = wchar_t(p[0] | (p[1] << 8));
      }
    }
  }
  return info;
}

std::vector<uint8_t> Build(const Contents& contents) {
  Header header;
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.version = kVersion;
  // The header field is 16 bits wide, so a longer description is cut to 65535 units.
  const size_t units = contents.description.size() > 0xFFFF ? 0xFFFF : contents.description.size();
  header.descriptionUnits = uint16_t(units);

  std::vector<uint8_t> file(sizeof header);
  std::memcpy(file.data(), &header, sizeof header);
  for (size_t i = 0; i < units; ++i) {
    file.push_back(uint8_t(contents.description[i] & 0xFF));
    file.push_back(uint8_t((contents.description[i] >> 8) & 0xFF));
  }
  // A fixed pattern stands for the firmware image.
  for (uint32_t i = 0; i < contents.imageBytes; ++i) file.push_back(uint8_t(i * 31u + 7u));

  Suffix suffix;
  suffix.bcdDevice = contents.release;
  suffix.idProduct = contents.product;
  suffix.idVendor = contents.vendor;
  suffix.bcdDFU = kBcdDfu;
  suffix.signature[0] = 'U';
  suffix.signature[1] = 'F';
  suffix.signature[2] = 'D';
  suffix.bLength = sizeof(Suffix);
  suffix.dwCRC = 0;
  const size_t suffixAt = file.size();
  file.resize(suffixAt + sizeof suffix);
  std::memcpy(file.data() + suffixAt, &suffix, sizeof suffix);
  // The suffix is already in the buffer, so its first 12 bytes are part of the CRC. dwCRC is left
  // out because the length excludes its 4 bytes.
  uint32_t crc = DfuCrc(file.data(), file.size() - sizeof suffix.dwCRC);
  // XOR with a non-zero constant always changes the CRC. Inspect then reports hasSuffix true but
  // valid false.
  if (contents.corruptCrc) crc ^= 0x5A5A5A5Au;
  std::memcpy(file.data() + file.size() - sizeof crc, &crc, sizeof crc);
  return file;
}

bool ReadWholeFile(const wchar_t* path, std::vector<uint8_t>* out, size_t maxBytes) {
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  LARGE_INTEGER size;
  // The size is checked against maxBytes before anything is allocated. An empty file needs no
  // ReadFile call and counts as success.
  if (GetFileSizeEx(h, &size) && uint64_t(size.QuadPart) <= maxBytes) {
    out->resize(size_t(size.QuadPart));
    DWORD got = 0;
    // A short read also fails. On failure, *out may already be resized and hold partial data.
    ok = out->empty() || (::ReadFile(h, out->data(), DWORD(out->size()), &got, nullptr) &&
                          got == out->size());
  }
  CloseHandle(h);
  return ok;
}

bool WriteWholeFile(const wchar_t* path, const std::vector<uint8_t>& data) {
  // CREATE_ALWAYS truncates an existing file. A share mode of 0 keeps others from opening it
  // during the write.
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  // Empty data leaves an empty file and returns true; otherwise every byte must be written.
  const bool ok = data.empty() || (::WriteFile(h, data.data(), DWORD(data.size()), &put, nullptr) &&
                                   put == data.size());
  CloseHandle(h);
  return ok;
}

}  // namespace dfufile
