// The progress hand-over with a real producer thread and the GUI thread's real
// message loop: order, completeness, one wake-up message, a 100 ms timer that
// keeps ticking under a flood, the delivery mark with one and two producers,
// and delivery that goes on when wake-ups are lost or the sink throws.
#include "ProgressHandover.h"

#include "FailingWakeCalls.h"
#include "WaitBound.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <atomic>
#include <thread>
#include <vector>

// This program's memory comes from a lock-free arena that is never given
// back: a thread frozen in the middle of an allocation then holds no lock that
// another thread could wait for (see the two-producer test).
namespace {
alignas(16) char arena[64u << 20];
std::atomic<size_t> arenaUsed{0};
}  // namespace

void* operator new(size_t size) {
  const size_t rounded = (size + 15) & ~size_t(15);
  const size_t at = arenaUsed.fetch_add(rounded, std::memory_order_relaxed);
  if (at + rounded > sizeof arena) throw std::bad_alloc();
  return arena + at;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void*) noexcept {}
void operator delete(void*, size_t) noexcept {}
void operator delete(void*, const std::nothrow_t&) noexcept {}

namespace {

struct Event {
  int32_t percent;
  int32_t operation;
};

struct Recorder {
  std::vector<Event> events;
  LONGLONG spinTicks = 0;  // a slow consumer: how long each event takes
  long throwAt = -1;       // the sink throws once, at this event
  bool inTick = false;     // set by a test while its tick delivers
  int thrownInTick = 0, thrownElsewhere = 0;
  static void Sink(void* context, int32_t percent, int32_t operation) {
    auto* self = static_cast<Recorder*>(context);
    self->events.push_back({percent, operation});
    if (self->spinTicks) {
      LARGE_INTEGER start, now;
      QueryPerformanceCounter(&start);
      do QueryPerformanceCounter(&now);
      while (now.QuadPart - start.QuadPart < self->spinTicks);
    }
    if (static_cast<long>(self->events.size()) - 1 == self->throwAt) {
      ++(self->inTick ? self->thrownInTick : self->thrownElsewhere);
      throw std::runtime_error("sink");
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
  ASSERT_TRUE(PumpUntil([&] { return rec.events.size() >= static_cast<size_t>(kCount); }, kWaitMs));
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
  while (rec.events.size() < static_cast<size_t>(kCount) && GetTickCount() - start < kWaitMs) {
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

// The same while the engine keeps sending faster than the GUI shows: no
// wake-up message may come between the turns and crowd out the timer. The
// engine sends until five ticks have come, however long a busy machine
// takes for them; a wake-up posted after every turn lets none through, and
// then the sending ends at the bound of the tests' waits, or once it has
// sent as many events as this program's memory keeps (nothing is freed).
TEST(ProgressHandover, TheTimerKeepsTickingWhileAnEngineKeepsSendingFasterThanTheGuiShows) {
  Recorder rec;
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  rec.spinTicks = freq.QuadPart / 20000;  // 50 us per event: at most 20000 a second
  ProgressHandover handover(&Recorder::Sink, &rec);
  const int kTicks = 5;
  // 16 bytes of queue node each, and as much again at most in the records.
  const int32_t kMostEvents = 1000000;
  std::atomic<bool> sending{true};
  int32_t sent = 0;
  DWORD sentFor = 0;
  std::thread producer([&] {
    const DWORD start = GetTickCount();
    // About 100000 a second, at least ten seconds in all.
    while (sending.load() && GetTickCount() - start < kWaitMs && sent < kMostEvents) {
      for (int i = 0; i < 100; ++i, ++sent) handover.Push(sent, 0);
      Sleep(1);
    }
    sentFor = GetTickCount() - start;
    sending = false;
  });
  const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
  ASSERT_NE(0u, timer);
  int ticksWhileSending = 0;
  MSG m;
  while (sending.load() && GetMessageA(&m, nullptr, 0, 0)) {
    if (m.message == WM_TIMER && m.hwnd == nullptr && m.wParam == timer) {
      if (++ticksWhileSending == kTicks) sending = false;
    } else {
      DispatchMessageA(&m);
    }
  }
  KillTimer(nullptr, timer);
  producer.join();
  printf("%d ticks in %lu ms of sending; %zu of %d events shown by then\n", ticksWhileSending,
         static_cast<unsigned long>(sentFor), rec.events.size(), static_cast<int>(sent));
  EXPECT_EQ(kTicks, ticksWhileSending) << "ticks while the engine kept sending";
  EXPECT_GT(rec.events.size(), 0u);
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
      [&] { return rec.events.size() >= static_cast<size_t>(kThreads * kEach); }, kWaitMs);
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
  ASSERT_TRUE(PumpUntil([&] { return rec.events.size() >= 3; }, kWaitMs));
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
  ASSERT_TRUE(PumpUntil([&] { return handover.Delivered(mark); }, kWaitMs));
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
      kWaitMs);
  engine.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(static_cast<size_t>(kCount), seenAtCompletion);
  ExpectSequence(rec.events, kCount, 2);
}

using namespace failing_wake_calls;

struct LostWakeRow {
  const char* name;
  ProgressHandover::WakeCalls calls;
  long throwAt;  // -1: the sink never throws
};

void PrintTo(const LostWakeRow& row, std::ostream* out) { *out << row.name; }

class LostWakeUp : public ::testing::TestWithParam<LostWakeRow> {
 protected:
  void TearDown() override { ProgressHandover::SetWakeCalls(nullptr); }
};

// The owner's 100 ms tick, as the window's progress timer runs it: it
// delivers what waits (an escaped exception is reported, as the class
// library does for every handler) and then looks for the completion.
TEST_P(LostWakeUp, TheTickStillDeliversEverythingAndTheCompletionInWholeTurns) {
  const LostWakeRow& row = GetParam();
  ProgressHandover::SetWakeCalls(&row.calls);
  Recorder rec;
  LARGE_INTEGER freq;
  QueryPerformanceFrequency(&freq);
  rec.spinTicks = freq.QuadPart / 100000;  // 10 us per event: several turns in all
  rec.throwAt = row.throwAt;
  ProgressHandover handover(&Recorder::Sink, &rec);
  std::atomic<bool> finished{false};
  const int32_t kCount = 4000;
  std::thread engine([&] {
    for (int32_t i = 0; i < kCount; ++i) handover.Push(i, 5 * i);
    handover.NoteCompletion();
    finished.store(true, std::memory_order_release);
  });
  engine.join();

  const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
  ASSERT_NE(0u, timer);
  int ticks = 0, thrown = 0, idleTicks = 0, shortTurns = 0;
  bool done = false;
  MSG m;
  // However many ticks a busy machine needs, until the bound of the tests' waits.
  const DWORD start = GetTickCount();
  while (!done && GetTickCount() - start < kWaitMs && GetMessageA(&m, nullptr, 0, 0)) {
    if (m.message != WM_TIMER || m.hwnd != nullptr || m.wParam != timer) {
      DispatchMessageA(&m);
      continue;
    }
    ++ticks;
    const size_t before = rec.events.size();
    const DWORD turnStart = GetTickCount();
    bool threw = false;
    rec.inTick = true;
    try {
      handover.DeliverWaiting();
    } catch (const std::runtime_error&) {
      ++thrown;
      threw = true;
    }
    rec.inTick = false;
    const DWORD turnMs = GetTickCount() - turnStart;
    done = finished.load(std::memory_order_acquire) && handover.CompletionDelivered();
    // However slow the machine, no tick may pass without bringing the
    // completion nearer while events wait, and none may give up early: a
    // turn that leaves events waiting has had its 20 ms, or stopped for a
    // timer or input that is due.
    if (!done && rec.events.size() == before) ++idleTicks;
    if (!done && !threw && !handover.Delivered(handover.Mark()) && turnMs < 20 &&
        !HIWORD(GetQueueStatus(QS_TIMER | QS_INPUT)))
      ++shortTurns;
  }
  KillTimer(nullptr, timer);
  printf("%s: completion seen at tick %d; %zu events delivered\n", row.name, ticks, rec.events.size());
  ASSERT_TRUE(done) << "the completion was never seen; delivered " << rec.events.size();
  EXPECT_EQ(0, idleTicks) << "ticks that delivered nothing while events waited";
  EXPECT_EQ(0, shortTurns) << "ticks whose turn ended early with events waiting";
  ExpectSequence(rec.events, kCount, 5);
  // The one throw lands in whichever turn reaches that event, the tick's or
  // a resume's (which keeps it): the tick sees it exactly when it was its own.
  EXPECT_EQ(row.throwAt >= 0 ? 1 : 0, rec.thrownInTick + rec.thrownElsewhere) << "throws of the sink";
  EXPECT_EQ(rec.thrownInTick, thrown) << "exceptions seen by the tick";
}

const LostWakeRow kLostWakeRows[] = {
    {"EveryPostDropped", {&DropPost, &SetTimer, &CreateWindowExA}, -1},
    {"EveryPostDroppedAndTheSinkThrowsOnce", {&DropPost, &SetTimer, &CreateWindowExA}, 100},
    {"NoResumeTimer", {&PostMessageA, &NoTimer, &CreateWindowExA}, -1},
    {"NoWakeWindow", {&PostMessageA, &SetTimer, &NoWindow}, -1},
    {"NothingWorksAndTheSinkThrowsOnce", {&DropPost, &NoTimer, &NoWindow}, 0},
};

INSTANTIATE_TEST_SUITE_P(Rows, LostWakeUp, ::testing::ValuesIn(kLostWakeRows),
                         [](const ::testing::TestParamInfo<LostWakeRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(ProgressHandover, AThrowingSinkLeavesTheRestToTheNextTurnOfTheMessageLoop) {
  Recorder rec;
  rec.throwAt = 2;
  ProgressHandover handover(&Recorder::Sink, &rec);
  std::thread([&] {
    for (int32_t i = 0; i < 10; ++i) handover.Push(i, 0);
  }).join();
  // Only the wake-up and the resume timer drive delivery here: no tick.
  ASSERT_TRUE(PumpUntil([&] { return rec.events.size() >= 10; }, kWaitMs))
      << "delivered " << rec.events.size() << " after the sink threw";
  ExpectSequence(rec.events, 10, 0);
  EXPECT_TRUE(handover.Delivered(handover.Mark()));
}

BOOL WINAPI QuietPost(HWND, UINT, WPARAM, LPARAM) { return TRUE; }

// Walks another thread through its code one instruction at a time: at each
// instruction the thread stops in a vectored handler until the test lets it
// take the next one.
class SingleStepper {
 public:
  explicit SingleStepper(DWORD threadId) : threadId_(threadId) {
    self_ = this;
    handler_ = AddVectoredExceptionHandler(1, &Handler);
  }
  ~SingleStepper() {
    Release();
    RemoveVectoredExceptionHandler(handler_);
    self_ = nullptr;
  }
  // Sets the trap flag of the thread; false if that failed.
  bool Start() {
    HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, threadId_);
    if (!thread) return false;
    bool ok = SuspendThread(thread) != static_cast<DWORD>(-1);
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    ok = ok && GetThreadContext(thread, &context);
    context.EFlags |= kTrapFlag;
    ok = ok && SetThreadContext(thread, &context);
    ResumeThread(thread);
    CloseHandle(thread);
    return ok;
  }
  // Waits until the thread stands at its next instruction; false once the
  // walk, begun at the tick count since, has taken the bound of the tests'
  // waits: the whole walk is one wait, however many instructions it takes.
  bool WaitStopped(DWORD since) {
    while (stopped_.load(std::memory_order_acquire) == released_.load(std::memory_order_relaxed))
      if (GetTickCount() - since > kWaitMs) return false;
    return true;
  }
  // Lets the thread execute one more instruction.
  void Step() { released_.store(stopped_.load(), std::memory_order_release); }
  // Lets the thread run on freely.
  void Release() {
    stepping_.store(false);
    Step();
  }

 private:
  static const DWORD kTrapFlag = 0x100;
  static LONG CALLBACK Handler(EXCEPTION_POINTERS* info) {
    SingleStepper* self = self_;
    if (!self || info->ExceptionRecord->ExceptionCode != EXCEPTION_SINGLE_STEP ||
        GetCurrentThreadId() != self->threadId_)
      return EXCEPTION_CONTINUE_SEARCH;
    const uint32_t n = self->stopped_.fetch_add(1, std::memory_order_acq_rel) + 1;
    while (self->stepping_.load() && self->released_.load(std::memory_order_acquire) != n) {
    }
    if (self->stepping_.load()) info->ContextRecord->EFlags |= kTrapFlag;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  static SingleStepper* self_;
  DWORD threadId_;
  PVOID handler_ = nullptr;
  std::atomic<bool> stepping_{true};
  std::atomic<uint32_t> stopped_{0}, released_{0};
};
SingleStepper* SingleStepper::self_ = nullptr;

// The completing thread's own last progress must be shown before its
// completion counts, whatever another producer is doing at that moment. The
// other producer is walked through its pushes one instruction at a time; at
// every one of them the GUI thread delivers what it can, and the completing
// thread (here the same thread, in turn) pushes its last event and notes the
// completion. Stopped between linking its event and counting it, the other
// producer would let the mark fall one short, and the completion would count
// before the last event is shown.
TEST(ProgressHandover, WithTwoProducersTheCompletionMarkCoversTheCompletingThreadsLastEvent) {
  struct Last {
    int32_t shown = -1;
    static void Sink(void* context, int32_t percent, int32_t operation) {
      if (operation == 1) static_cast<Last*>(context)->shown = percent;
    }
  } last;
  // Wake-ups are not needed here (this thread delivers in turns of its own),
  // and a real post would take the stepped thread into the system.
  const ProgressHandover::WakeCalls quiet = {&QuietPost, &SetTimer, &CreateWindowExA};
  ProgressHandover::SetWakeCalls(&quiet);
  {
    ProgressHandover handover(&Last::Sink, &last);
    std::atomic<bool> stop{false};
    std::atomic<DWORD> otherId{0};
    std::atomic<uint32_t> otherPushes{0};
    std::thread other([&] {
      otherId = GetCurrentThreadId();
      while (!stop.load(std::memory_order_relaxed)) {
        handover.Push(0, 0);
        otherPushes.fetch_add(1, std::memory_order_relaxed);
      }
    });
    while (!otherId.load()) std::this_thread::yield();
    SingleStepper stepper(otherId.load());
    ASSERT_TRUE(stepper.Start());
    int32_t early = 0, firstEarly = -1, steps = 0;
    const uint32_t pushesBefore = otherPushes.load();
    const DWORD walkStart = GetTickCount();
    // Three whole pushes of the other thread, instruction by instruction.
    while (otherPushes.load() - pushesBefore < 3 && steps < 20000) {
      ASSERT_TRUE(stepper.WaitStopped(walkStart)) << "the other thread stopped stepping at step " << steps;
      // While the other producer stands still: nothing here may take a lock
      // that it could hold, hence the allocator above.
      handover.DeliverWaiting();
      handover.Push(steps, 1);
      handover.NoteCompletion();
      if (handover.CompletionDelivered() && last.shown != steps && !early++) firstEarly = steps;
      ++steps;
      stepper.Step();
    }
    stepper.Release();
    stop.store(true);
    other.join();
    printf("%d instructions of the other producer stepped through\n", steps);
    EXPECT_GE(otherPushes.load() - pushesBefore, 3u) << "pushes stepped through";
    EXPECT_EQ(0, early) << "completions counted before their own last progress was shown; first at "
                           "instruction "
                        << firstEarly;
  }
  ProgressHandover::SetWakeCalls(nullptr);
}

}  // namespace
