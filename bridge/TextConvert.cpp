// Code-page conversion of the exports' texts, bounded so that no input or
// output text can overrun the library's or the caller's buffer.
#include "TextConvert.h"

#include <cstring>
#include <vector>

namespace flashrelay {

namespace {

UINT Resolve(UINT codePage) {
  if (codePage == CP_ACP) return GetACP();
  if (codePage == CP_OEMCP) return GetOEMCP();
  return codePage;
}

// Bytes of the character that starts at text[0] in the (resolved) code page.
size_t CharBytes(const char* text, UINT codePage) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t len = 1;
  if (codePage == CP_UTF8) {
    len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  } else if (IsDBCSLeadByteEx(codePage, lead)) {
    len = 2;
  }
  // A character cut off by the terminator ends there.
  for (size_t i = 1; i < len; ++i)
    if (text[i] == '\0') return i;
  return len;
}

}  // namespace

bool WidenInput(const char* text, wchar_t (&out)[kWideBufferChars], UINT codePage) {
  out[0] = L'\0';
  if (!text) return true;
  if (MultiByteToWideChar(codePage, 0, text, -1, out, kWideBufferChars) > 0) return true;
  // Too long for the buffer (a failed call may have written part of it).
  out[0] = L'\0';
  return false;
}

void WriteOutputText(const wchar_t* text, char* dest, UINT codePage) {
  const int need =
      text ? WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr) : 0;
  if (need <= 0) {
    dest[0] = '\0';
    return;
  }
  if (need <= kOutputTextBytes) {
    if (WideCharToMultiByte(codePage, 0, text, -1, dest, need, nullptr, nullptr) <= 0)
      dest[0] = '\0';
    return;
  }
  // Longer than the caller's buffer: convert aside, keep whole characters.
  std::vector<char> all(static_cast<size_t>(need));
  if (WideCharToMultiByte(codePage, 0, text, -1, all.data(), need, nullptr, nullptr) <= 0) {
    dest[0] = '\0';
    return;
  }
  const UINT cp = Resolve(codePage);
  const size_t room = kOutputTextBytes - 1;
  size_t cut = 0;
  while (all[cut] != '\0') {
    const size_t bytes = CharBytes(&all[cut], cp);
    if (cut + bytes > room) break;
    cut += bytes;
  }
  std::memcpy(dest, all.data(), cut);
  dest[cut] = '\0';
}

}  // namespace flashrelay
