// Stand-in for TESTENGINE.DLL: open, read the Bluetooth device address and
// close, answered from the [TestEngine] section of the scenario file.
#include "Scenario.h"

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace {

const char kSection[] = "TestEngine";

// Handles given out and not yet closed. Numbered from 1 so that 0 stays the
// "not opened" answer; a read or close of any other number is refused, which
// shows a caller that mixes up its handles.
std::mutex g_lock;
std::set<uint32_t> g_open;
uint32_t g_next = 1;

bool IsOpen(uint32_t handle) {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_open.count(handle) != 0;
}

}  // namespace

extern "C" {

// Ordinal 133. Returns a new handle, or 0 when the scenario refuses the open.
uint32_t __stdcall TestEngineOpen(int32_t transport, const char* device, int32_t baud,
                                  int32_t timeout1, int32_t timeout2) {
  scenario::AppendLog(kSection, "open " + std::to_string(transport) + " " +
                                    (device ? device : "(null)") + " " + std::to_string(baud) +
                                    " " + std::to_string(timeout1) + " " +
                                    std::to_string(timeout2));
  if (scenario::ReadInt(kSection, "OpenOK", 1) == 0) return 0;
  std::lock_guard<std::mutex> hold(g_lock);
  uint32_t handle = g_next++;
  g_open.insert(handle);
  return handle;
}

// Ordinal 144. Returns the scenario's ReadResult (1 is success). The address
// parts are written whatever that result is, so that a caller which uses them
// after a failed read shows it; an unknown handle writes nothing and gives 0.
int32_t __stdcall TestEngineReadBdAddr(uint32_t handle, uint32_t* lap, uint8_t* uap,
                                       uint16_t* nap) {
  scenario::AppendLog(kSection, "read " + std::to_string(handle));
  if (!IsOpen(handle)) return 0;
  if (lap) *lap = static_cast<uint32_t>(scenario::ReadInt(kSection, "LAP", 0x00A1B2C3));
  if (uap) *uap = static_cast<uint8_t>(scenario::ReadInt(kSection, "UAP", 0x5B));
  if (nap) *nap = static_cast<uint16_t>(scenario::ReadInt(kSection, "NAP", 0x0002));
  return static_cast<int32_t>(scenario::ReadInt(kSection, "ReadResult", 1));
}

// Ordinal 73. Returns 1 when the handle was open, else 0.
int32_t __stdcall TestEngineClose(uint32_t handle) {
  scenario::AppendLog(kSection, "close " + std::to_string(handle));
  std::lock_guard<std::mutex> hold(g_lock);
  return g_open.erase(handle) ? 1 : 0;
}

}  // extern "C"
