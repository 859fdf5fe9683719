// The simulator's own checks: each misuse of a block, handle or request that
// it promises to catch is caught, and a clean use gives no complaint.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "UsbSim.h"

using usbsim::UsbSim;

namespace {

// One row of the misuse table: a name shown when the row fails, an action run against a fresh
// simulator, and a fragment that Problems() must contain afterwards.
struct Misuse {
  const char* name;
  std::function<void(UsbSim&)> act;
  const char* complaint;  // a piece of the expected problem text; "" for none
};

// Each row gets its own simulator built from the default tree, so complaints from one row never
// reach the next. The check only looks for the fragment, so other complaints may appear beside it
// without failing the row.
TEST(UsbSimChecks, MisusesAreReported) {
  const Misuse rows[] = {
      {"clean use",
       [](UsbSim& s) {
         // Thirteen bytes give indexes 0 to 12, so writing byte 12 touches the last byte inside
         // the block and must not be reported.
         HGLOBAL b = s.GlobalAlloc(GPTR, 13);
         static_cast<uint8_t*>(b)[12] = 1;
         s.GlobalFree(b);
       },
       ""},
      {"freed twice",
       [](UsbSim& s) {
         HGLOBAL b = s.GlobalAlloc(GPTR, 8);
         s.GlobalFree(b);
         // The same handle is freed a second time after the first free has already released it.
         s.GlobalFree(b);
       },
       "not allocated"},
      {"written one byte past the end",
       [](UsbSim& s) {
         HGLOBAL b = s.GlobalAlloc(GPTR, 13);
         // Index 13 of a 13-byte block is the first byte past the end.
         static_cast<uint8_t*>(b)[13] = 1;
         s.GlobalFree(b);
       },
       "written outside"},
      {"written before the start",
       [](UsbSim& s) {
         HGLOBAL b = s.GlobalAlloc(GPTR, 16);
         // Index -1 is the byte just before the block's first byte.
         static_cast<uint8_t*>(b)[-1] = 1;
         s.GlobalFree(b);
       },
       "written outside"},
      {"never freed", [](UsbSim& s) { s.GlobalAlloc(GPTR, 5); }, "never freed"},
      {"not zero-filled fixed memory",
       [](UsbSim& s) { s.GlobalFree(s.GlobalAlloc(GMEM_FIXED, 4)); }, "GMEM_ZEROINIT"},
      {"handle never closed", [](UsbSim& s) { s.CreateFileA("\\\\.\\HCD0", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                                            OPEN_EXISTING, 0, nullptr); },
       "never closed"},
      {"handle closed twice",
       [](UsbSim& s) {
         HANDLE h = s.CreateFileA("\\\\.\\HCD0", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
         s.CloseHandle(h);
         // The second close names a handle the first close already ended.
         s.CloseHandle(h);
       },
       "not open"},
      {"opened for reading",
       [](UsbSim& s) {
         // The enumeration opens devices with GENERIC_WRITE. Asking for GENERIC_READ here is what
         // draws the "other access" complaint.
         s.CloseHandle(s.CreateFileA("\\\\.\\HCD0", GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
       },
       "other access"},
      {"request longer than its block",
       [](UsbSim& s) {
         HANDLE h = s.CreateFileA("\\\\.\\ROOT_HUB0", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
         // The block holds 364 bytes, but the request below states 365 as both its input and
         // output size, one byte beyond the block.
         HGLOBAL b = s.GlobalAlloc(GPTR, 364);
         // Byte 0 carries the port number, as the connection index does in WalkHubPorts. Port 1
         // exists, so only the size is at fault.
         static_cast<uint8_t*>(b)[0] = 1;
         DWORD n;
         s.DeviceIoControl(h, 0x22040C, b, 365, b, 365, &n, nullptr);
         s.GlobalFree(b);
         s.CloseHandle(h);
       },
       "outside block"},
      {"port beyond the hub's count",
       [](UsbSim& s) {
         HANDLE h = s.CreateFileA("\\\\.\\ROOT_HUB0", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
         // Port 5 is requested, but the default root hub reports 4 ports (DefaultDeviceLayouts
         // reads bNumberOfPorts as 4).
         uint8_t info[365] = {5};
         DWORD n;
         s.DeviceIoControl(h, 0x22040C, info, 365, info, 365, &n, nullptr);
         s.CloseHandle(h);
       },
       "port 5 of a hub with 4 ports"},
      {"descriptor request sizes disagree with wLength",
       [](UsbSim& s) {
         HANDLE h = s.CreateFileA("\\\\.\\ROOT_HUB0", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
         // In this header, byte 0 is port 1 and byte 7 is the high byte of wValue (2, the type
         // byte a configuration descriptor carries). Bytes 10 and 11 give wLength 9. A 9-byte
         // reply needs 12 + 9 = 21 bytes, but the block and both sizes are 30.
         uint8_t req[30] = {1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 9, 0};
         DWORD n;
         s.DeviceIoControl(h, 0x220410, req, 30, req, 30, &n, nullptr);
         s.CloseHandle(h);
       },
       "for wLength 9"},
  };
  for (const Misuse& row : rows) {
    UsbSim sim(usbtree::DefaultUsbTree());
    row.act(sim);
    const std::string problems = sim.Problems();
    // A complaint with no characters means the row expects the problem text to be empty.
    if (*row.complaint)
      EXPECT_NE(problems.find(row.complaint), std::string::npos)
          << "row: " << row.name << "\n got: " << problems << " expected to contain: " << row.complaint;
    else
      EXPECT_EQ(problems, "") << "row: " << row.name;
  }
}

// Twenty-four bytes leave no padding at a multiple of eight, so the byte at offset 24 must lie
// outside readable memory for the check to pass.
TEST(UsbSimChecks, TheByteAfterAnAlignedBlockIsNotReadable) {
  UsbSim sim(usbtree::DefaultUsbTree());
  auto* b = static_cast<uint8_t*>(sim.GlobalAlloc(GPTR, 24));
  EXPECT_FALSE(IsBadReadPtr(b, 24));
  EXPECT_TRUE(IsBadReadPtr(b + 24, 1)) << "a read past the block must fault";
  sim.GlobalFree(b);
}

TEST(UsbSimChecks, NthAllocationFails) {
  UsbSim sim(usbtree::DefaultUsbTree());
  // Counting starts at 1: the second allocation returns null, and the first and third succeed.
  sim.FailAllocation(2);
  HGLOBAL a = sim.GlobalAlloc(GPTR, 4), b = sim.GlobalAlloc(GPTR, 4), c = sim.GlobalAlloc(GPTR, 4);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  sim.GlobalFree(a);
  sim.GlobalFree(c);
  // A failed allocation leaves nothing to free, so freeing only a and c must not draw a
  // never-freed complaint.
  EXPECT_EQ(sim.Problems(), "");
}

TEST(UsbSimAnswers, DefaultDeviceLayouts) {
  UsbSim sim(usbtree::DefaultUsbTree());
  HANDLE hub = sim.CreateFileA("\\\\.\\ROOT_HUB0", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hub, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  uint8_t node[76] = {};
  // The 76-byte node request comes back with the port count at byte 6.
  ASSERT_TRUE(sim.DeviceIoControl(hub, 0x220408, node, 76, node, 76, &n, nullptr));
  EXPECT_EQ(node[6], 4) << "bNumberOfPorts at byte 6";
  // Byte 0 is the port, so this asks about port 1.
  uint8_t info[365] = {1};
  ASSERT_TRUE(sim.DeviceIoControl(hub, 0x22040C, info, 365, info, 365, &n, nullptr));
  EXPECT_EQ(info[4], 18) << "device descriptor at byte 4";
  EXPECT_EQ(info[24], 0) << "DeviceIsHub";
  EXPECT_EQ(info[31], 1) << "ConnectionStatus at byte 31";
  // Header worked through: port 1 at byte 0; wValue bytes 6 and 7 give string index 3 and
  // descriptor type 3; wIndex is 0x0409; wLength is 255. That makes the block 12 + 255 bytes.
  uint8_t req[12 + 255] = {1, 0, 0, 0, 0, 0, 3, 3, 0x09, 0x04, 255, 0};
  ASSERT_TRUE(sim.DeviceIoControl(hub, 0x220410, req, sizeof req, req, sizeof req, &n, nullptr));
  // A string descriptor holds its two header bytes plus two bytes per UTF-16 unit, so 32
  // characters give 2 + 64 = 66.
  EXPECT_EQ(req[12], 2 + 2 * 32) << "string 3 of the default device, 32 characters";
  // The returned count covers the 12-byte header plus the descriptor: 12 + 66 = 78.
  EXPECT_EQ(n, 12u + req[12]);
  sim.CloseHandle(hub);
  EXPECT_EQ(sim.Problems(), "");
}

}  // namespace

namespace {

// The tree comes from the file KAVI_SCENARIO names, or is the default one.
TEST(UsbSimScenario, TreeFromTheScenarioFile) {
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  const std::string path = std::string(dir) + "usbsim_scenario_test.ini";
  // This removes a file a previous run may have left behind.
  DeleteFileA(path.c_str());
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Controllers=2 yields one controller whose index is 2. The hub and port sections then attach to
  // C2.
  std::fputs("[USB]\nControllers=2\n[Hub C2]\nName=R2\nPorts=1\n[Port C2.1]\nConfiguration=1\nString1=x\n", f);
  std::fclose(f);

  SetEnvironmentVariableA("KAVI_SCENARIO", path.c_str());
  usbtree::UsbTree fromFile = usbsim::ScenarioUsbTree();
  // Clearing the variable makes the second call fall back to the default tree, and leaves no
  // scenario for later tests.
  SetEnvironmentVariableA("KAVI_SCENARIO", nullptr);
  usbtree::UsbTree fallback = usbsim::ScenarioUsbTree();
  DeleteFileA(path.c_str());

  ASSERT_EQ(fromFile.controllers.size(), 1u);
  EXPECT_EQ(fromFile.controllers[0].index, 2u);
  EXPECT_EQ(fromFile.hubs[0].name, "R2");
  ASSERT_EQ(fromFile.hubs[0].ports.size(), 1u);
  EXPECT_EQ(fromFile.hubs[0].ports[0].iConfiguration, 1);
  ASSERT_EQ(fallback.controllers.size(), 1u);
  EXPECT_EQ(fallback.hubs[0].name, "ROOT_HUB0") << "without the variable: the default tree";
}

}  // namespace
