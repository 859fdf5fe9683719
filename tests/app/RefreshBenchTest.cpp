// Benchmark of the device refresh, printed: a thousand refreshes in a row
// against a tree of 61 devices must leave nothing behind.
#include "UpgradeFixture.h"

#include <psapi.h>

#include <cstdio>

namespace {

const char kTag[] = "fw:VRX_0105.xpv psr:VRX_0105.psr";

using RefreshBench = UpgradeWindowTest;

// A tree of 61 devices: the tagged one on port 1 of the root hub, and four
// hubs of 15 ports with a device on each.
std::string LargeUsbTree() {
  std::string text = UsbTreeWithTag(kTag);
  text.replace(text.find("Ports=4"), 7, "Ports=5");
  for (int hub = 2; hub <= 5; ++hub) {
    const std::string path = "C0." + std::to_string(hub);
    text += "[Port " + path + "]\nIsHub=1\n[Hub " + path + "]\nPorts=15\n";
    for (int port = 1; port <= 15; ++port)
      text += "[Port " + path + "." + std::to_string(port) + "]\nStatus=1\nProductId=0x" +
              std::to_string(1000 + port) + "\nConfiguration=1\nString1=Device " +
              std::to_string(port) + "\n";
  }
  return text;
}

struct Footprint {
  size_t liveBlocks;    // GlobalAlloc blocks of the scan still held
  SIZE_T heapBytes;     // bytes in use in every heap of the process
  size_t heapBlocks;    // blocks in use in every heap of the process
  SIZE_T committed;     // committed private memory of the address space
  SIZE_T pagefile;      // the process counter, for the record
  DWORDLONG addressSpaceUsed;
};

// Committed private memory, summed over the regions of the process's own
// address space. The process counter is not used for this: Wine takes it from
// the host's figures for the host process, which for the 32-bit build under
// an emulator include the emulator's own memory (its code cache among it), so
// it can grow with nothing of the program's growing.
SIZE_T CommittedPrivateBytes() {
  SIZE_T total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;  // the top of the address space
    at = next;
  }
  return total;
}

Footprint Measure(usbsim::UsbSim& usb) {
  Footprint f = {usb.LiveBlocks(), 0, 0, CommittedPrivateBytes(), 0, 0};
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  for (DWORD i = 0; i < count && i < 64; ++i) {
    PROCESS_HEAP_ENTRY entry = {};
    HeapLock(heaps[i]);
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
        f.heapBytes += entry.cbData;
        ++f.heapBlocks;
      }
    }
    HeapUnlock(heaps[i]);
  }
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  f.pagefile = memory.PagefileUsage;
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof status;
  GlobalMemoryStatusEx(&status);
  f.addressSpaceUsed = status.ullTotalVirtual - status.ullAvailVirtual;
  return f;
}

TEST_F(RefreshBench, AThousandRefreshesInARowLeaveNothingBehind) {
  logCalls_ = false;
  SetScenario("[Engine]\nDeviceCount=1\nDevice1=VOLMARIX RX\n" + LargeUsbTree());
  StartWindow();
  TMajorForm& f = *MajorForm;
  ASSERT_TRUE(Access::DevicePresent(f));
  ASSERT_NE("", WindowText(f.ConfigInfoLabel)) << "the tag is found in the large tree";
  const std::string line = WindowText(f.ConfigInfoLabel), address = WindowText(f.BdAddrInfoLabel);
  for (int i = 0; i < 20; ++i) Access::RefreshDevice(f);  // settle the heap and the caches
  Application->ProcessMessages();
  Usb().ResetCounts();
  const Footprint before = Measure(Usb());

  const int kRefreshes = 1000;
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t0);
  size_t requests = 0;
  const size_t allocationsBefore = Usb().AllocationCount();
  for (int i = 0; i < kRefreshes; ++i) {
    Access::RefreshDevice(f);
    // The simulator logs every request; that log is the test's memory, not
    // the program's, so it is emptied after each refresh.
    requests += Usb().RequestCount();
    Usb().ResetCounts();
  }
  QueryPerformanceCounter(&t1);
  const size_t allocations = Usb().AllocationCount() - allocationsBefore;
  Application->ProcessMessages();
  const Footprint after = Measure(Usb());
  const double msEach = (t1.QuadPart - t0.QuadPart) * 1000.0 / freq.QuadPart / kRefreshes;

  printf("refresh: %d refreshes of a tree of 61 devices, %.3f ms each; %zu device requests, "
         "%zu GlobalAlloc blocks in all\n",
         kRefreshes, msEach, requests, allocations);
  printf("refresh: live GlobalAlloc blocks %zu -> %zu; heap blocks in use %zu -> %zu (%lu -> %lu "
         "bytes); committed private memory %lu -> %lu KiB (process counter %lu -> %lu KiB); "
         "address space in use %llu -> %llu KiB\n",
         before.liveBlocks, after.liveBlocks, before.heapBlocks, after.heapBlocks,
         static_cast<unsigned long>(before.heapBytes), static_cast<unsigned long>(after.heapBytes),
         static_cast<unsigned long>(before.committed / 1024), static_cast<unsigned long>(after.committed / 1024),
         static_cast<unsigned long>(before.pagefile / 1024), static_cast<unsigned long>(after.pagefile / 1024),
         static_cast<unsigned long long>(before.addressSpaceUsed / 1024),
         static_cast<unsigned long long>(after.addressSpaceUsed / 1024));

  EXPECT_EQ("", Usb().Problems());
  EXPECT_EQ(0u, after.liveBlocks);
  EXPECT_EQ(before.liveBlocks, after.liveBlocks);
  EXPECT_LE(after.heapBlocks, before.heapBlocks) << "heap blocks grew";
  EXPECT_LE(after.heapBytes, before.heapBytes) << "heap bytes grew";
  EXPECT_LE(after.committed, before.committed) << "committed memory grew";
  // Address space is only printed: Wine now and then reserves one more 64 KiB
  // region for itself, which the program neither asks for nor can release.
  EXPECT_EQ(line, WindowText(f.ConfigInfoLabel));
  EXPECT_EQ(address, WindowText(f.BdAddrInfoLabel));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
