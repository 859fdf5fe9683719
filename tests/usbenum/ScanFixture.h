// Runs one scan against a simulated tree and sums up what happened, in the
// short text forms the tables of the enumeration tests compare.
#pragma once

#include <cstdio>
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
};

// `before` is what FirmwareTagText holds when the scan starts.
inline ScanResult RunScan(usbsim::UsbSim& sim, const char* before = "") {
  usbsim::ScopedInstall install(sim);
  std::memset(FirmwareTagText, 0, sizeof FirmwareTagText);
  std::strcpy(FirmwareTagText, before);
  sim.ResetCounts();
  ScanUsbControllers();
  return {FirmwareTagText, sim.Problems(), sim.requests(), sim.OpenCount(), sim.MaxOpenHandles()};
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

inline size_t CountKind(const std::vector<usbsim::Request>& requests, usbsim::RequestKind kind,
                        const std::string& target = "") {
  size_t n = 0;
  for (const usbsim::Request& r : requests) n += r.kind == kind && (target.empty() || r.target == target);
  return n;
}

}  // namespace usbtest
