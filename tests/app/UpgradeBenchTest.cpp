// Benchmarks of the window side, printed: a flood of a million progress
// events from an engine thread while the 100 ms tick must keep coming, and
// a thousand device refreshes in a row that must leave nothing behind.
#include "UpgradeFixture.h"

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "ResourceIds.h"
#include "TickSource.h"

namespace {

const char kTag[] = "fw:VRX_0105.xpv psr:VRX_0105.psr";

// Every call of the upgrade's tick source is one tick of ProgressTimer.
std::vector<DWORD> tickTimes;
uint32_t RecordingTicks() {
  const DWORD now = GetTickCount();
  tickTimes.push_back(now);
  return now;
}

int captionWrites = 0;
WNDPROC labelProc = nullptr;
LRESULT CALLBACK CountingLabel(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETTEXT) ++captionWrites;
  return CallWindowProcA(labelProc, w, m, wp, lp);
}

using UpgradeBench = UpgradeWindowTest;

TEST_F(UpgradeBench, AMillionProgressEventsThenACompletion) {
  logCalls_ = false;
  SetScenario("[Engine]\nDeviceCount=1\nDevice1=VOLMARIX RX\n" + UsbTreeWithTag(kTag));
  StartWindow();
  TMajorForm& f = *MajorForm;
  std::string captionAtCompletion;
  onBox = [&](const ShownBox&) { captionAtCompletion = WindowText(f.InfoLabel); };
  labelProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(f.InfoLabel->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingLabel)));

  // The window as in a running download, with its 100 ms tick.
  Access::Phase(f) = upDownload;
  Access::ClearOperationFinished(f);
  tickTimes.clear();
  tickTimes.reserve(100000);
  SetUpgradeTickSource(&RecordingTicks);
  f.ProgressTimer->SetEnabled(true);

  const int32_t kEvents = 1000000;
  const DWORD start = GetTickCount();
  DWORD sentAfter = 0;
  std::thread engine([&] {
    DfuStatusRecord r = {};
    r.operation = 9;
    for (int32_t i = 0; i < kEvents; ++i) {
      r.percent = static_cast<int32_t>(static_cast<int64_t>(i) * 100 / kEvents);
      OnDfuEngineEvent(DfuEventProgress, &r);
    }
    DfuStatusRecord done = {};
    done.resultCode = 1;
    done.operation = 9;
    OnDfuEngineEvent(DfuEventComplete, &done);
    sentAfter = GetTickCount() - start;
  });
  const bool seen = PumpUntil([&] { return !boxes.empty(); }, 600000);
  engine.join();
  const DWORD took = GetTickCount() - start;
  SetWindowLongPtrA(f.InfoLabel->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(labelProc));
  SetUpgradeTickSource(nullptr);

  DWORD maxGap = 0;
  for (size_t i = 1; i < tickTimes.size(); ++i) maxGap = std::max(maxGap, tickTimes[i] - tickTimes[i - 1]);
  const std::string lastLine = TextOf(IDS_STATUS_DOWNLOAD) + " 99%";
  printf("flood: %d progress events sent in %lu ms, shown and completed after %lu ms\n", kEvents,
         static_cast<unsigned long>(sentAfter), static_cast<unsigned long>(took));
  printf("flood: %zu ticks of the 100 ms timer; longest gap %lu ms (tick delayed by at most %ld ms)\n",
         tickTimes.size(), static_cast<unsigned long>(maxGap), static_cast<long>(maxGap) - 100);
  printf("flood: caption writes %d; final caption %s the last percentage; completion %s\n",
         captionWrites, captionAtCompletion == lastLine ? "shows" : "does NOT show",
         seen ? "seen" : "NOT seen");

  ASSERT_TRUE(seen) << "the completion never reached the window";
  EXPECT_EQ(kEvents, captionWrites) << "every event writes the caption once";
  EXPECT_EQ(lastLine, captionAtCompletion);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_NE(std::string::npos, boxes[0].text.find("aborted")) << boxes[0].text;
  EXPECT_GT(tickTimes.size(), 0u);
}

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
  SIZE_T pagefile;      // committed private memory as the system counts it
  DWORDLONG addressSpaceUsed;
};

Footprint Measure(usbsim::UsbSim& usb) {
  Footprint f = {usb.LiveBlocks(), 0, 0, 0, 0};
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

TEST_F(UpgradeBench, AThousandRefreshesInARowLeaveNothingBehind) {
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
         "bytes); committed private memory %lu -> %lu KiB; address space in use %llu -> %llu KiB\n",
         before.liveBlocks, after.liveBlocks, before.heapBlocks, after.heapBlocks,
         static_cast<unsigned long>(before.heapBytes), static_cast<unsigned long>(after.heapBytes),
         static_cast<unsigned long>(before.pagefile / 1024), static_cast<unsigned long>(after.pagefile / 1024),
         static_cast<unsigned long long>(before.addressSpaceUsed / 1024),
         static_cast<unsigned long long>(after.addressSpaceUsed / 1024));

  EXPECT_EQ("", Usb().Problems());
  EXPECT_EQ(0u, after.liveBlocks);
  EXPECT_EQ(before.liveBlocks, after.liveBlocks);
  EXPECT_LE(after.heapBlocks, before.heapBlocks) << "heap blocks grew";
  EXPECT_LE(after.heapBytes, before.heapBytes) << "heap bytes grew";
  EXPECT_LE(after.addressSpaceUsed, before.addressSpaceUsed) << "address space grew";
  EXPECT_EQ(line, WindowText(f.ConfigInfoLabel));
  EXPECT_EQ(address, WindowText(f.BdAddrInfoLabel));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
