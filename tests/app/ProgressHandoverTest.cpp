// The progress hand-over with a real producer thread and the GUI thread's real
// message loop: order, completeness, one wake-up message, a 100 ms timer that
// keeps ticking under a flood, and the delivery mark.
#include "ProgressHandover.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Event {
  int32_t percent;
  int32_t operation;
};

struct Recorder {
  std::vector<Event> events;
  LONGLONG spinTicks = 0;  // a slow consumer: how long each event takes
  static void Sink(void* context, int32_t percent, int32_t operation) {
    auto* self = static_cast<Recorder*>(context);
    self->events.push_back({percent, operation});
    if (self->spinTicks) {
      LARGE_INTEGER start, now;
      QueryPerformanceCounter(&start);
      do QueryPerformanceCounter(&now);
      while (now.QuadPart - start.QuadPart < self->spinTicks);
    }
  }
};

// Runs the message loop until done() holds or timeoutMs pass; true if done.
template <class Done>
bool PumpUntil(Done done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  return true;
}

void ExpectSequence(const std::vector<Event>& got, int32_t count, int32_t opFactor) {
  ASSERT_EQ(static_cast<size_t>(count), got.size()) << "events delivered";
  for (int32_t i = 0; i < count; ++i) {
    if (got[i].percent != i || got[i].operation != i * opFactor) {
      ADD_FAILURE() << "event " << i << ": got (" << got[i].percent << ", " << got[i].operation
                    << "), expected (" << i << ", " << i * opFactor << ")";
      return;
    }
  }
}

TEST(ProgressHandover, AFloodFromAnotherThreadLeavesOneWakeUpMessage) {
  Recorder rec;
  ProgressHandover handover(&Recorder::Sink, &rec);
  ASSERT_NE(nullptr, handover.WakeWindow());
  const int32_t kCount = 50000;
  std::thread producer([&] {
    for (int32_t i = 0; i < kCount; ++i) ASSERT_TRUE(handover.Push(i, i * 3));
  });
  producer.join();
  EXPECT_TRUE(rec.events.empty()) << "nothing is delivered before the GUI thread runs its loop";

  int wakeups = 0;
  MSG m, last = {};
  while (PeekMessageA(&m, handover.WakeWindow(), ProgressHandover::kWakeMessage,
                      ProgressHandover::kWakeMessage, PM_REMOVE)) {
    ++wakeups;
    last = m;
  }
  EXPECT_EQ(1, wakeups) << "wake-up messages queued for " << kCount << " events";
  ASSERT_GE(wakeups, 1);
  DispatchMessageA(&last);
  ASSERT_TRUE(PumpUntil([&] { return rec.events.size() >= static_cast<size_t>(kCount); }, 20000));
  ExpectSequence(rec.events, kCount, 3);
}

TEST(ProgressHandover, TheHundredMillisecondTimerKeepsTickingWhileASlowGuiCatchesUp) {
  Recorder rec;
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  rec.spinTicks = freq.QuadPart / 20000;  // 50 us per event: about 1 s of work in all
  ProgressHandover handover(&Recorder::Sink, &rec);
  const int32_t kCount = 20000;
  std::thread producer([&] {
    for (int32_t i = 0; i < kCount; ++i) handover.Push(i, -i);
  });

  const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
  ASSERT_NE(0u, timer);
  int ticksDuringDelivery = 0;
  DWORD lastTick = GetTickCount(), maxGap = 0;
  const DWORD start = GetTickCount();
  MSG m;
  while (rec.events.size() < static_cast<size_t>(kCount) && GetTickCount() - start < 30000) {
    if (!GetMessageA(&m, nullptr, 0, 0)) break;
    if (m.message == WM_TIMER && m.hwnd == nullptr && m.wParam == timer) {
      const DWORD now = GetTickCount();
      maxGap = std::max(maxGap, now - lastTick);
      lastTick = now;
      if (!rec.events.empty()) ++ticksDuringDelivery;
      continue;
    }
    DispatchMessageA(&m);
  }
  KillTimer(nullptr, timer);
  producer.join();
  const DWORD took = GetTickCount() - start;
  printf("delivery of %d slow events took %lu ms; %d ticks during it; longest tick gap %lu ms\n",
         static_cast<int>(kCount), static_cast<unsigned long>(took), ticksDuringDelivery,
         static_cast<unsigned long>(maxGap));
  ExpectSequence(rec.events, kCount, -1);
  // About ten ticks are due in that second; posting a message per event (or
  // reposting the wake-up) would let none through until the queue is empty.
  EXPECT_GE(ticksDuringDelivery, 3) << "delivery took " << took << " ms";
}

TEST(ProgressHandover, SeveralProducersKeepEachOnesOrder) {
  Recorder rec;
  ProgressHandover handover(&Recorder::Sink, &rec);
  const int kThreads = 4;
  const int32_t kEach = 40000;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      for (int32_t i = 0; i < kEach; ++i) handover.Push(i, t);
    });
  const bool done = PumpUntil(
      [&] { return rec.events.size() >= static_cast<size_t>(kThreads * kEach); }, 30000);
  for (auto& p : producers) p.join();
  ASSERT_TRUE(done) << "delivered " << rec.events.size();
  std::vector<int32_t> next(kThreads, 0);
  for (size_t k = 0; k < rec.events.size(); ++k) {
    const Event& e = rec.events[k];
    ASSERT_TRUE(e.operation >= 0 && e.operation < kThreads) << "event " << k;
    ASSERT_EQ(next[e.operation], e.percent) << "producer " << e.operation << ", event " << k;
    ++next[e.operation];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kEach, next[t]) << "producer " << t;
}

TEST(ProgressHandover, EventsPushedOnTheGuiThreadWaitForTheLoopAndKeepTheirPlace) {
  Recorder rec;
  ProgressHandover handover(&Recorder::Sink, &rec);
  handover.Push(1, 10);
  EXPECT_TRUE(rec.events.empty()) << "the sink must not run inside Push";
  std::thread([&] { handover.Push(2, 20); }).join();
  handover.Push(3, 30);
  ASSERT_TRUE(PumpUntil([&] { return rec.events.size() >= 3; }, 5000));
  ASSERT_EQ(3u, rec.events.size());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(i + 1, rec.events[i].percent) << "event " << i;
    EXPECT_EQ((i + 1) * 10, rec.events[i].operation) << "event " << i;
  }
}

TEST(ProgressHandover, TheMarkCoversExactlyTheEventsPushedBeforeIt) {
  Recorder rec;
  ProgressHandover handover(&Recorder::Sink, &rec);
  EXPECT_TRUE(handover.Delivered(handover.Mark())) << "nothing pushed, nothing outstanding";
  uint32_t mark = 0;
  std::thread([&] {
    for (int32_t i = 0; i < 1000; ++i) handover.Push(i, 0);
    mark = handover.Mark();
  }).join();
  EXPECT_FALSE(handover.Delivered(mark));
  ASSERT_TRUE(PumpUntil([&] { return handover.Delivered(mark); }, 5000));
  EXPECT_EQ(1000u, rec.events.size()) << "when the mark is delivered";
  handover.Push(5, 5);  // left undelivered: the destructor frees it
  EXPECT_TRUE(handover.Delivered(mark)) << "a later event does not undo an earlier mark";
  EXPECT_FALSE(handover.Delivered(handover.Mark()));
}

TEST(ProgressHandover, ACompletionCountsOnlyOnceTheProgressBeforeItIsDelivered) {
  Recorder rec;
  ProgressHandover handover(&Recorder::Sink, &rec);
  std::atomic<bool> finished{false};
  const int32_t kCount = 100000;
  std::thread engine([&] {
    for (int32_t i = 0; i < kCount; ++i) handover.Push(i, 2 * i);
    handover.NoteCompletion();
    finished.store(true, std::memory_order_release);
  });
  // The GUI thread's view: the flag alone may come before the last events
  // have been shown; flag and mark together never do.
  size_t seenAtCompletion = 0;
  const bool done = PumpUntil(
      [&] {
        if (!finished.load(std::memory_order_acquire) || !handover.CompletionDelivered())
          return false;
        seenAtCompletion = rec.events.size();
        return true;
      },
      20000);
  engine.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(static_cast<size_t>(kCount), seenAtCompletion);
  ExpectSequence(rec.events, kCount, 2);
}

}  // namespace
