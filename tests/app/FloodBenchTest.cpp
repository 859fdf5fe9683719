// Benchmark of the window side, printed: a flood of a million progress events
// from an engine thread while the window's 100 ms tick must keep coming.
#include "UpgradeFixture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
int backwards = 0;  // captions whose percentage is below the one before
int lastPercent = -1;
WNDPROC labelProc = nullptr;
LRESULT CALLBACK CountingLabel(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETTEXT) {
    ++captionWrites;
    // The engine's percentages never fall: one that does came out of order.
    const char* text = reinterpret_cast<const char*>(lp);
    const char* blank = text ? strrchr(text, ' ') : nullptr;
    if (blank) {
      const int percent = atoi(blank + 1);
      backwards += percent < lastPercent;
      lastPercent = percent;
    }
  }
  return CallWindowProcA(labelProc, w, m, wp, lp);
}

using FloodBench = UpgradeWindowTest;

TEST_F(FloodBench, AMillionProgressEventsThenACompletion) {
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
  // However long a busy machine takes for the million, the wait goes on while
  // the window keeps showing events: it ends at the completion, or once
  // nothing new has been shown for the bound of the tests' waits.
  for (int shownBefore = -1; boxes.empty() && captionWrites != shownBefore;) {
    shownBefore = captionWrites;
    PumpUntil([&] { return !boxes.empty() || captionWrites != shownBefore; }, kWaitMs);
  }
  const bool seen = !boxes.empty();
  engine.join();
  const DWORD took = GetTickCount() - start;
  SetWindowLongPtrA(f.InfoLabel->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(labelProc));
  SetUpgradeTickSource(nullptr);

  DWORD maxGap = 0;
  size_t late = 0;  // ticks more than half an interval late
  for (size_t i = 1; i < tickTimes.size(); ++i) {
    const DWORD gap = tickTimes[i] - tickTimes[i - 1];
    maxGap = std::max(maxGap, gap);
    late += gap > 150;
  }
  const std::string lastLine = TextOf(IDS_STATUS_DOWNLOAD) + " 99%";
  printf("flood: %d progress events sent in %lu ms, shown and completed after %lu ms\n", kEvents,
         static_cast<unsigned long>(sentAfter), static_cast<unsigned long>(took));
  printf("flood: %zu ticks of the 100 ms timer; longest gap %lu ms (tick delayed by at most %ld ms); "
         "%zu gaps over 150 ms\n",
         tickTimes.size(), static_cast<unsigned long>(maxGap), static_cast<long>(maxGap) - 100, late);
  printf("flood: caption writes %d, %d of them out of order; final caption %s the last percentage; "
         "completion %s\n",
         captionWrites, backwards, captionAtCompletion == lastLine ? "shows" : "does NOT show",
         seen ? "seen" : "NOT seen");

  ASSERT_TRUE(seen) << "the completion never reached the window";
  EXPECT_EQ(kEvents, captionWrites) << "every event writes the caption once";
  EXPECT_EQ(0, backwards) << "captions out of order";
  EXPECT_EQ(lastLine, captionAtCompletion);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_NE(std::string::npos, boxes[0].text.find("aborted")) << boxes[0].text;
  EXPECT_GT(tickTimes.size(), 0u);
}

}  // namespace
