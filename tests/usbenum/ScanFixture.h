// Runs one scan against a simulated tree and sums up what happened, in the
// short text forms the tables of the enumeration tests compare.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "UsbSim.h"
#include "enum.h"

namespace usbtest {

struct ScanResult {
  std::string tag;            // FirmwareTagText afterwards
  std::string problems;       // the simulator's complaints; "" when clean
  std::vector<usbsim::Request> requests;
  size_t opens = 0;
  size_t maxHandles = 0;
  size_t maxBlocks = 0;       // the most global-heap blocks alive at once
};

// `before` is what FirmwareTagText holds when the scan starts.
inline ScanResult RunScan(usbsim::UsbSim& sim, const char* before = "") {
  usbsim::ScopedInstall install(sim);
  std::memset(FirmwareTagText, 0, sizeof FirmwareTagText);
  std::strcpy(FirmwareTagText, before);
  sim.ResetCounts();
  ScanUsbControllers();
  return {FirmwareTagText, sim.Problems(), sim.requests(), sim.OpenCount(), sim.MaxOpenHandles(), sim.MaxLiveBlocks()};
}

// "C0:1 C0.2:1 ...": the ports whose connection information was asked for.
inline std::string PortsVisited(const std::vector<usbsim::Request>& requests) {
  std::string text;
  for (const usbsim::Request& r : requests)
    if (r.kind == usbsim::RequestKind::ConnectionInformation)
      text += (text.empty() ? "" : " ") + r.target + ":" + std::to_string(r.port);
  return text;
}

// "3/0409 ...": string index and language of every string request (string
// descriptor zero shows as 0/0000).
inline std::string StringsRequested(const std::vector<usbsim::Request>& requests) {
  std::string text;
  for (const usbsim::Request& r : requests) {
    if (r.kind != usbsim::RequestKind::Descriptor || (r.wValue >> 8) != 3) continue;
    char item[16];
    std::snprintf(item, sizeof item, "%u/%04X", r.wValue & 0xFFu, r.wIndex);
    text += (text.empty() ? "" : " ") + std::string(item);
  }
  return text;
}

// Characters outside ASCII for one ANSI code page: as the scenario file
// writes them (UTF-8) and as the code page holds them, from a fixed table.
struct CodePageText {
  UINT ansi;
  std::string letterUtf8;  // one letter whose bytes are all above 0x7F
  std::string letterAnsi;
  std::string hubUtf8;     // a hub name of two such characters
};

inline const CodePageText* CurrentCodePage() {
  static const CodePageText kTable[] = {
      {1252, "\xC3\xA9", "\xE9", "H\xC3\x9C" "B"},                             // é; "HÜB"
      {932, "\xE6\x97\xA5", "\x93\xFA", "\xE3\x83\x8F\xE3\x83\x96"},        // 日; ハブ
  };
  const char* lang = std::getenv("LANG");
  if (lang && std::strncmp(lang, "ja_JP", 5) == 0 && GetACP() != 932) {
    ADD_FAILURE() << "LANG=" << lang << " but the ANSI code page is " << GetACP();
    return nullptr;
  }
  for (const CodePageText& c : kTable)
    if (c.ansi == GetACP()) return &c;
  ADD_FAILURE() << "no case for the ANSI code page " << GetACP();
  return nullptr;
}

inline size_t CountKind(const std::vector<usbsim::Request>& requests, usbsim::RequestKind kind,
                        const std::string& target = "") {
  size_t n = 0;
  for (const usbsim::Request& r : requests) n += r.kind == kind && (target.empty() || r.target == target);
  return n;
}

}  // namespace usbtest
