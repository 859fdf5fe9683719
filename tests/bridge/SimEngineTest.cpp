// The simulated engine: phases on a thread of their own with progress and a
// completion, scenario failures and refusals, completion during the start
// call, phases held until the test lets them go, destruction during a phase,
// a flood of events; the firmware file format and the mkdfu tool.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DFUEngine.h"
#include "DfuFile.h"
#include "ImportSlot.h"
#include "TestSupport.h"

namespace {

using testsupport::ScenarioFile;
using testsupport::TempPath;
using testsupport::WaitFor;

enum Kind { Notify, Progress, Complete };

struct Seen {
  Kind kind;
  DWORD thread;
  int32_t state, percent;
  uint32_t sequence;
  DFUEngine::Operation operation;
  int32_t done, total;
  DFUEngine::ResultCode result;
  DFUEngine::SubOperation sub;
};

class Recorder : public DFUEngine::Callback {
 public:
  void OnNotify(int32_t, const DFUEngine::Status& s) override { Add(Notify, s); }
  void OnProgress(int32_t, const DFUEngine::Status& s) override { Add(Progress, s); }
  void OnComplete(int32_t, const DFUEngine::Status& s) override { Add(Complete, s); }

  std::vector<Seen> Take() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Seen> out;
    out.swap(seen_);
    completions_ = 0;
    return out;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_.size();
  }
  int Completions() { return completions_; }

 private:
  void Add(Kind kind, const DFUEngine::Status& s) {
    const DFUEngine::Activity& a = s.activity;
    Seen e{kind, GetCurrentThreadId(), s.state, s.percent, s.sequence, a.GetOperation(),
           a.GetBytesDone(), a.GetBytesTotal(), a.GetResult().GetCode(), a.GetSubOperation()};
    std::lock_guard<std::mutex> hold(lock_);
    seen_.push_back(e);
    if (kind == Complete) ++completions_;
  }
  std::mutex lock_;
  std::vector<Seen> seen_;
  std::atomic<int> completions_{0};
};

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A firmware file for the phases, removed again at the end of the test.
class FirmwareFile {
 public:
  explicit FirmwareFile(uint32_t imageBytes) : path_(Wide(TempPath("phase.dfu"))) {
    dfufile::Contents contents;
    contents.description = L"Tarn Wick test";
    contents.imageBytes = imageBytes;
    bytes_ = dfufile::Build(contents).size();
    EXPECT_TRUE(dfufile::WriteWholeFile(path_.c_str(), dfufile::Build(contents)));
  }
  ~FirmwareFile() { DeleteFileW(path_.c_str()); }
  const wchar_t* path() const { return path_.c_str(); }
  int32_t bytes() const { return int32_t(bytes_); }

 private:
  std::wstring path_;
  size_t bytes_;
};

// The file of the scenario's Hold key, removed again at the end of the test.
// It starts out holding the engine at its first hold point.
class HoldFile {
 public:
  HoldFile() : path_(TempPath("hold")) { Let(0); }
  ~HoldFile() { DeleteFileA(path_.c_str()); }
  // Lets the engine's first n hold points pass.
  void Let(int n) { std::ofstream(path_, std::ios::binary | std::ios::trunc) << n; }
  // Lets every point pass.
  void Release() { DeleteFileA(path_.c_str()); }
  std::string Key() const { return "Hold=" + path_ + "\r\n"; }

 private:
  std::string path_;
};

// Checks the events of one phase: a notification, progress rising to 100 %
// with the phase's operations, one successful completion, none on this thread.
void ExpectPhase(const std::vector<Seen>& events, size_t progressCount,
                 const std::set<int>& operations, int32_t total) {
  ASSERT_EQ(progressCount + 2, events.size());
  EXPECT_EQ(Notify, events.front().kind);
  EXPECT_EQ(Complete, events.back().kind);
  int32_t lastPercent = -1;
  uint32_t lastSequence = 0;
  for (const Seen& e : events) {
    EXPECT_NE(GetCurrentThreadId(), e.thread) << "a notification on the caller's thread";
    EXPECT_GT(e.sequence, lastSequence);
    lastSequence = e.sequence;
    EXPECT_EQ(total, e.total);
    if (e.kind == Progress) {
      EXPECT_GE(e.percent, lastPercent);
      lastPercent = e.percent;
      EXPECT_EQ(1u, operations.count(e.operation)) << "operation " << e.operation << " at " << e.percent << "%";
    }
  }
  EXPECT_EQ(100, lastPercent);
  EXPECT_EQ(DFUEngine::success, events.back().result);
  EXPECT_EQ(DFUEngine::state_complete, events.back().state);
}

TEST(SimEngine, ThreePhasesRunOnAnEngineThreadAndComplete) {
  ScenarioFile scenario("PhaseMs=150\r\nProgressEvents=10\r\n");
  FirmwareFile firmware(4000);
  Recorder rec;
  DFUEngine engine;
  engine.SetCallback(&rec);
  ASSERT_TRUE(engine.CreateUSB(L"VOLMARIX RX"));

  ASSERT_TRUE(engine.StartReconfigure(false, true, firmware.path()));
  ASSERT_TRUE(WaitFor([&] { return rec.Completions() == 1; }));
  ExpectPhase(rec.Take(), 10, {1, 2, 3, 4}, 0);

  ASSERT_TRUE(engine.StartDownload(firmware.path()));
  ASSERT_TRUE(WaitFor([&] { return rec.Completions() == 1; }));
  const std::vector<Seen> download = rec.Take();
  ExpectPhase(download, 10, {8, 9, 10}, firmware.bytes());
  // download_verify comes near the end, after the bytes went over.
  for (const Seen& e : download) {
    if (e.kind == Progress && e.operation == DFUEngine::download_verify) {
      EXPECT_GT(e.percent, 90);
    }
  }
  EXPECT_EQ(DFUEngine::download_verify, download[download.size() - 2].operation);
  EXPECT_EQ(firmware.bytes(), download[download.size() - 2].done);

  ASSERT_TRUE(engine.StartManifest());
  ASSERT_TRUE(WaitFor([&] { return rec.Completions() == 1; }));
  ExpectPhase(rec.Take(), 10, {DFUEngine::manifest_start_runtime}, 0);

  DFUEngine::Status status;
  engine.GetStatus(status);
  EXPECT_EQ(DFUEngine::state_complete, status.state);
  EXPECT_EQ(100, status.percent);
}

struct FailRow {
  const char* name;
  const char* keys;
  bool reconfigure;  // which phase runs: reconfigure, else download
  DFUEngine::ResultCode result;
  DFUEngine::Operation operation;
  DFUEngine::SubOperation sub;
};

TEST(SimEngine, ScenarioEndsAPhaseWithTheChosenCodes) {
  const FailRow rows[] = {
      {"download aborted", "Download=Fail 1 9 0\r\n", false, DFUEngine::aborted,
       DFUEngine::download_progress, DFUEngine::no_sub_operation},
      {"reconfigure without USB", "Reconfigure=Fail 41 1 5\r\n", true, DFUEngine::fail_usb_none,
       DFUEngine::reconfigure_connect, DFUEngine::transport_usb_wait},
      {"last result code", "Download=Fail 117 10 9\r\n", false, DFUEngine::fail_btw_status_long,
       DFUEngine::download_verify, DFUEngine::download_processing},
  };
  FirmwareFile firmware(1000);
  for (const FailRow& row : rows) {
    SCOPED_TRACE(row.name);
    ScenarioFile scenario(std::string("PhaseMs=20\r\nProgressEvents=8\r\n") + row.keys);
    Recorder rec;
    DFUEngine engine;
    engine.SetCallback(&rec);
    ASSERT_TRUE(engine.CreateUSB(L"VOLMARIX RX"));
    ASSERT_TRUE(row.reconfigure ? engine.StartReconfigure(false, true, firmware.path())
                                : engine.StartDownload(firmware.path()));
    ASSERT_TRUE(WaitFor([&] { return rec.Completions() == 1; }));
    const std::vector<Seen> events = rec.Take();
    EXPECT_EQ(row.result, events.back().result);
    EXPECT_EQ(row.operation, events.back().operation);
    EXPECT_EQ(row.sub, events.back().sub);
    EXPECT_LT(events.back().percent, 100);
  }
}

TEST(SimEngine, RefusedStartsAndMissingDevicesReturnFalse) {
  FirmwareFile firmware(100);
  {
    ScenarioFile scenario("PhaseMs=0\r\nReconfigure=Refuse\r\nManifest=Refuse Sync\r\n");
    DFUEngine engine;
    ASSERT_TRUE(engine.CreateUSB(L"VOLMARIX RX"));
    EXPECT_FALSE(engine.StartReconfigure(false, true, firmware.path()));
    EXPECT_FALSE(engine.StartManifest());
  }
  {
    ScenarioFile scenario("PhaseMs=0\r\n");
    DFUEngine engine;
    EXPECT_FALSE(engine.StartDownload(firmware.path())) << "no device open";
    EXPECT_FALSE(engine.CreateUSB(L"NO SUCH DEVICE"));
    scenario.Rewrite("OpenOK=0\r\n");
    EXPECT_FALSE(engine.CreateUSB(L"VOLMARIX RX"));
  }
}

TEST(SimEngine, SyncCompletesOnTheEngineThreadBeforeTheStartCallReturns) {
  ScenarioFile scenario("PhaseMs=50\r\nProgressEvents=5\r\nDownload=Ok Sync\r\n");
  FirmwareFile firmware(100);
  Recorder rec;
  DFUEngine engine;
  engine.SetCallback(&rec);
  ASSERT_TRUE(engine.CreateUSB(L"VOLMARIX RX"));
  ASSERT_TRUE(engine.StartDownload(firmware.path()));
  EXPECT_EQ(1, rec.Completions());
  const std::vector<Seen> events = rec.Take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(Complete, events.back().kind);
  EXPECT_NE(GetCurrentThreadId(), events.back().thread);
}

// With PhaseMs=0 an engine that did not hold would run the phase to its end
// at once, while the test still looks at it.
TEST(SimEngine, AHeldPhaseWaitsAfterItsStartNotificationUntilTheHoldFileGoes) {
  HoldFile hold;
  const std::string keys = "PhaseMs=0\r\nProgressEvents=4\r\n" + hold.Key();
  ScenarioFile scenario(keys);
  FirmwareFile firmware(1000);
  Recorder rec;
  DFUEngine engine;
  engine.SetCallback(&rec);
  ASSERT_TRUE(engine.CreateUSB(L"VOLMARIX RX"));
  ASSERT_TRUE(engine.StartDownload(firmware.path()));
  ASSERT_TRUE(WaitFor([&] { return rec.Count() >= 1; }));
  // However long these steps take, the phase stays where it is.
  EXPECT_FALSE(engine.StartManifest()) << "another phase runs";
  scenario.Rewrite(keys);
  DFUEngine::Status status;
  engine.GetStatus(status);
  EXPECT_EQ(DFUEngine::state_busy, status.state);
  EXPECT_EQ(DFUEngine::phase_download, status.phase);
  EXPECT_EQ(0, status.percent);
  EXPECT_EQ(1u, rec.Count()) << "only the start notification";
  EXPECT_EQ(0, rec.Completions());

  hold.Release();
  ASSERT_TRUE(WaitFor([&] { return rec.Completions() == 1; }));
  ExpectPhase(rec.Take(), 4, {8, 9, 10}, firmware.bytes());
}

TEST(SimEngine, HoldPointsPassOneByOneAsTheNumberInTheFileRisesOverThePhases) {
  HoldFile hold;
  ScenarioFile scenario("PhaseMs=0\r\nProgressEvents=4\r\nHoldAt=50,0\r\n" + hold.Key());
  FirmwareFile firmware(1000);
  Recorder rec;
  DFUEngine engine;
  engine.SetCallback(&rec);
  ASSERT_TRUE(engine.CreateUSB(L"VOLMARIX RX"));
  ASSERT_TRUE(engine.StartReconfigure(false, true, firmware.path()));

  // Point 1: right after the start notification.
  ASSERT_TRUE(WaitFor([&] { return rec.Count() >= 1; }));
  std::vector<Seen> events = rec.Take();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(Notify, events[0].kind);
  // Point 2: right after the progress notification of 50 %.
  hold.Let(1);
  ASSERT_TRUE(WaitFor([&] { return rec.Count() >= 2; }));
  std::vector<Seen> more = rec.Take();
  ASSERT_EQ(2u, more.size()) << "25 % and 50 %, then the hold";
  EXPECT_EQ(Progress, more.back().kind);
  EXPECT_EQ(50, more.back().percent);
  events.insert(events.end(), more.begin(), more.end());
  hold.Let(2);
  ASSERT_TRUE(WaitFor([&] { return rec.Completions() == 1; }));
  more = rec.Take();
  events.insert(events.end(), more.begin(), more.end());
  ExpectPhase(events, 4, {1, 2, 3, 4}, 0);

  // The count goes on over the engine's phases: the manifest's start is point 3.
  ASSERT_TRUE(engine.StartManifest());
  ASSERT_TRUE(WaitFor([&] { return rec.Count() >= 1; }));
  more = rec.Take();
  ASSERT_EQ(1u, more.size()) << "held after the start notification";
  events = more;
  hold.Let(4);
  ASSERT_TRUE(WaitFor([&] { return rec.Completions() == 1; }));
  more = rec.Take();
  events.insert(events.end(), more.begin(), more.end());
  ExpectPhase(events, 4, {DFUEngine::manifest_start_runtime}, 0);
}

// Starts the download from the reconfigure's completion call, on the engine's
// thread, as a receiver may; keeps that thread's handle for the test.
class NextPhaseStarter : public Recorder {
 public:
  NextPhaseStarter(DFUEngine& engine, const wchar_t* firmware) : engine_(engine), firmware_(firmware) {}
  ~NextPhaseStarter() override {
    if (thread_) CloseHandle(thread_);
  }
  void OnComplete(int32_t event, const DFUEngine::Status& s) override {
    Recorder::OnComplete(event, s);
    if (s.phase != DFUEngine::phase_reconfigure) return;
    thread_ = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
    accepted_ = engine_.StartDownload(firmware_);
    returned_ = true;
  }
  // Whether the start call has returned, and what it returned.
  bool Returned() const { return returned_.load(); }
  bool Accepted() const { return accepted_; }
  // The thread the completion call came on, once Returned().
  HANDLE Thread() const { return thread_; }

 private:
  DFUEngine& engine_;
  const wchar_t* firmware_;
  HANDLE thread_ = nullptr;
  bool accepted_ = false;
  std::atomic<bool> returned_{false};
};

// The phase started there holds the engine until it ends, also once the
// thread of the phase before it has ended: no other start is taken meanwhile.
TEST(SimEngine, APhaseStartedFromTheCompletionBeforeItRefusesOtherStartsWhileItRuns) {
  HoldFile hold;
  hold.Let(1);  // the reconfigure's start passes, the download is held at its own
  ScenarioFile scenario("PhaseMs=0\r\nProgressEvents=2\r\n" + hold.Key());
  FirmwareFile firmware(1000);
  DFUEngine engine;
  NextPhaseStarter rec(engine, firmware.path());
  engine.SetCallback(&rec);
  ASSERT_TRUE(engine.CreateUSB(L"VOLMARIX RX"));
  ASSERT_TRUE(engine.StartReconfigure(false, true, firmware.path()));
  ASSERT_TRUE(WaitFor([&] { return rec.Returned(); })) << "the start in the completion call did not return";
  ASSERT_TRUE(rec.Accepted()) << "the start in the completion call was refused";
  // The reconfigure's thread has nothing left to do but end: let it.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(rec.Thread(), kWaitMs)) << "the reconfigure's thread did not end";
  DFUEngine::Status status;
  engine.GetStatus(status);
  EXPECT_EQ(DFUEngine::state_busy, status.state);
  EXPECT_EQ(DFUEngine::phase_download, status.phase);
  EXPECT_FALSE(engine.StartManifest()) << "a start taken while the download runs";
  hold.Release();
  ASSERT_TRUE(WaitFor([&] { return rec.Completions() >= 2; }));
}

// A start that waits for its phase (Sync) returns once that phase has ended,
// although the thread it is called on has not yet finished its own.
TEST(SimEngine, ASyncStartFromTheCompletionBeforeItReturnsOnceItsPhaseHasEnded) {
  ScenarioFile scenario("PhaseMs=0\r\nProgressEvents=2\r\nDownload=Ok Sync\r\n");
  FirmwareFile firmware(1000);
  // Both are left behind if the start never returns: the engine's destructor
  // would wait for ever for the thread that is stuck in the receiver's call.
  auto* engine = new DFUEngine;
  auto* rec = new NextPhaseStarter(*engine, firmware.path());
  engine->SetCallback(rec);
  ASSERT_TRUE(engine->CreateUSB(L"VOLMARIX RX"));
  ASSERT_TRUE(engine->StartReconfigure(false, true, firmware.path()));
  if (!WaitFor([&] { return rec->Returned(); })) {
    FAIL() << "the start in the completion call never returned; " << rec->Completions()
           << " completions came";
  }
  EXPECT_TRUE(rec->Accepted());
  EXPECT_EQ(2, rec->Completions()) << "the download's completion came before its start call returned";
  delete engine;
  delete rec;
}

// threadgate.dll (threadgate/ThreadGate.c), loaded at run time: it holds the
// next thread to end in its end until the test lets it go.
class ThreadGate {
 public:
  ThreadGate() : dll_(LoadLibraryA("threadgate.dll")) {
    if (!dll_) return;
    arm_ = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(dll_, "ThreadGateArm")));
    waitHeld_ = reinterpret_cast<BOOL (*)(DWORD)>(reinterpret_cast<void*>(GetProcAddress(dll_, "ThreadGateWaitHeld")));
    release_ = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(dll_, "ThreadGateRelease")));
  }
  ~ThreadGate() {
    if (release_) release_();
  }
  bool Loaded() const { return arm_ && waitHeld_ && release_; }
  void Arm() { arm_(); }
  bool WaitHeld() { return waitHeld_(kWaitMs) != FALSE; }
  void Release() { release_(); }

 private:
  HMODULE dll_;
  void (*arm_)() = nullptr;
  BOOL (*waitHeld_)(DWORD) = nullptr;
  void (*release_)() = nullptr;
};

// Holds the thread that lets a new thread go, in the C++ thread library
// (winpthreads creates its threads suspended and resumes them), until the
// gate holds a thread in its end: the new thread has then run its function
// before its creator went on, as a busy machine may have it. Once only.
class CreatorHeldUntilTheThreadEnds {
 public:
  explicit CreatorHeldUntilTheThreadEnds(ThreadGate& gate) {
    gate_ = &gate;
    real_ = &ResumeThread;  // taken through this program's import table, before it is changed
    slot_ = ImportSlotIn(GetModuleHandleA("libwinpthread-1.dll"), "kernel32.dll", reinterpret_cast<void*>(real_));
    if (slot_) SwapImport(slot_, reinterpret_cast<void*>(&Resume));
  }
  ~CreatorHeldUntilTheThreadEnds() {
    if (slot_) SwapImport(slot_, reinterpret_cast<void*>(real_));
  }

 private:
  static DWORD WINAPI Resume(HANDLE thread) {
    const DWORD count = real_(thread);
    if (InterlockedExchange(&once_, 1) == 0) gate_->WaitHeld();
    return count;
  }
  static ThreadGate* gate_;
  static DWORD(WINAPI* real_)(HANDLE);
  static LONG once_;
  void** slot_ = nullptr;
};
ThreadGate* CreatorHeldUntilTheThreadEnds::gate_;
DWORD(WINAPI* CreatorHeldUntilTheThreadEnds::real_)(HANDLE);
LONG CreatorHeldUntilTheThreadEnds::once_;

// A phase may run to its end before the call that started it returns, and
// its thread may still be ending when the next phase is started: a busy
// machine can hold any thread at any point. The next phase runs all the
// same. The test makes that order: the reconfigure's thread runs to its end
// before its creator goes on, and stays in its end until the download has
// been started. (With a detached std::thread the download's thread got the
// descriptor that the reconfigure's thread gave back and wiped as it ended,
// and ended without running the phase.)
TEST(SimEngine, APhaseStartedWhileTheThreadOfThePhaseBeforeIsStillEndingRuns) {
  ThreadGate gate;
  ASSERT_TRUE(gate.Loaded()) << "threadgate.dll did not load";
  ScenarioFile scenario("PhaseMs=0\r\nProgressEvents=2\r\n");
  FirmwareFile firmware(1000);
  // Both are left behind if the download never runs: the engine's destructor
  // would wait for ever for the thread that never ran the phase.
  auto* rec = new Recorder;
  auto* engine = new DFUEngine;
  engine->SetCallback(rec);
  ASSERT_TRUE(engine->CreateUSB(L"VOLMARIX RX"));
  {
    CreatorHeldUntilTheThreadEnds held(gate);
    gate.Arm();
    ASSERT_TRUE(engine->StartReconfigure(false, true, firmware.path()));
    ASSERT_TRUE(gate.WaitHeld()) << "the reconfigure's thread did not end";
  }
  ASSERT_EQ(1, rec->Completions()) << "the reconfigure ended before its thread did";
  ASSERT_TRUE(engine->StartDownload(firmware.path()));
  gate.Release();
  if (!WaitFor([&] { return rec->Completions() == 2; })) {
    FAIL() << "the download never ran: " << rec->Count() << " notifications in all";
  }
  delete engine;
  delete rec;
}

TEST(SimEngine, DestroyingTheEngineStopsARunningPhase) {
  HoldFile hold;
  struct Row {
    const char* name;
    std::string keys;  // a phase that would not end by itself in any test's time
    size_t sent;       // notifications before the phase stands still
  } const rows[] = {
      {"waiting for its next progress", "PhaseMs=600000\r\nProgressEvents=2\r\n", 1},
      {"held at its start", "PhaseMs=0\r\n" + hold.Key(), 1},
      {"held at 50 %", "PhaseMs=0\r\nProgressEvents=4\r\nHoldAt=50\r\n" + hold.Key(), 3},
  };
  FirmwareFile firmware(100);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScenarioFile scenario(row.keys);
    Recorder rec;
    DFUEngine* engine = new DFUEngine;
    engine->SetCallback(&rec);
    ASSERT_TRUE(engine->CreateUSB(L"VOLMARIX RX"));
    ASSERT_TRUE(engine->StartDownload(firmware.path()));
    ASSERT_TRUE(WaitFor([&] { return rec.Count() >= row.sent; }));
    // On a thread of its own, so that a destructor that never returns fails
    // the test instead of hanging it.
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    std::thread destroy([engine, destroyed] {
      delete engine;
      *destroyed = true;
    });
    if (!WaitFor([&] { return destroyed->load(); })) {
      destroy.detach();
      FAIL() << "the destructor did not stop the phase";
    }
    destroy.join();
    EXPECT_EQ(row.sent, rec.Count()) << "notifications after the phase stood still";
    Sleep(300);
    EXPECT_EQ(row.sent, rec.Count()) << "notifications after the engine was destroyed";
    EXPECT_EQ(0, rec.Completions());
  }
}

TEST(SimEngine, AFloodOfProgressArrivesCompleteAndInOrder) {
  const int kEvents = 100000;
  ScenarioFile scenario("PhaseMs=0\r\nProgressEvents=" + std::to_string(kEvents) + "\r\n");
  FirmwareFile firmware(100000);
  Recorder rec;
  DFUEngine engine;
  engine.SetCallback(&rec);
  ASSERT_TRUE(engine.CreateUSB(L"VOLMARIX RX"));
  ASSERT_TRUE(engine.StartDownload(firmware.path()));
  ASSERT_TRUE(WaitFor([&] { return rec.Completions() == 1; }));
  const std::vector<Seen> events = rec.Take();
  ASSERT_EQ(size_t(kEvents) + 2, events.size());
  for (size_t i = 1; i < events.size(); ++i)
    ASSERT_EQ(events[i - 1].sequence + 1, events[i].sequence) << "event " << i;
  EXPECT_EQ(100, events[events.size() - 2].percent);
}

class Silent : public DFUEngine::Callback {};

TEST(SimEngine, AReceiverThatOverridesNothingIsNotifiedHarmlessly) {
  ScenarioFile scenario("PhaseMs=20\r\nProgressEvents=4\r\n");
  Silent silent;
  DFUEngine engine;
  engine.SetCallback(&silent);
  ASSERT_TRUE(engine.CreateUSB(L"VOLMARIX RX"));
  ASSERT_TRUE(engine.StartManifest());
  DFUEngine::Status status;
  EXPECT_TRUE(WaitFor([&] {
    engine.GetStatus(status);
    return status.state == DFUEngine::state_complete;
  }));
  EXPECT_EQ(6u, status.sequence) << "notification, four progress events, completion";
}

// ---- the firmware file ------------------------------------------------------------

TEST(FirmwareFormat, CrcAndSuffixFollowUsbDfu) {
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(0x340BC6D9u, dfufile::DfuCrc(check, sizeof check)) << "CRC-32 without the final inversion";
  dfufile::Contents contents;
  contents.vendor = 0x1209;
  contents.product = 0x0001;
  contents.release = 0x0105;
  contents.imageBytes = 10;
  const std::vector<uint8_t> file = dfufile::Build(contents);
  const uint8_t* s = file.data() + file.size() - 16;
  const uint8_t expected[12] = {0x05, 0x01, 0x01, 0x00, 0x09, 0x12, 0x00, 0x01, 'U', 'F', 'D', 16};
  EXPECT_TRUE(std::equal(expected, expected + 12, s));
  const uint32_t crc = s[12] | s[13] << 8 | s[14] << 16 | uint32_t(s[15]) << 24;
  EXPECT_EQ(dfufile::DfuCrc(file.data(), file.size() - 4), crc);
}

std::string Beside(const char* name) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string dir(self);
  return dir.substr(0, dir.find_last_of('\\') + 1) + name;
}

DWORD RunMkdfu(const std::string& args) {
  std::string cmd = "\"" + Beside("mkdfu.exe") + "\" " + args;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return 0xFFFF;
  DWORD code = 0xFFFE;
  // A run, start included, gets the bound of the tests' waits; one that did
  // not end within it is ended here.
  if (WaitForSingleObject(pi.hProcess, kWaitMs) == WAIT_OBJECT_0)
    GetExitCodeProcess(pi.hProcess, &code);
  else
    TerminateProcess(pi.hProcess, code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

TEST(Mkdfu, WritesTheDescriptionIdsSizeAndCrcAskedFor) {
  struct Row {
    const char* name;
    std::string args;
    bool valid;
    uint16_t vendor, product, release;
    size_t imageBytes;
  };
  const Row rows[] = {
      {"ids and size", "-d \"Tarn Wick test\" -v 0x1234 -p 22136 -r 0x0201 -s 1000", true, 0x1234, 22136,
       0x0201, 1000},
      {"corrupt CRC", "-d \"Tarn Wick test\" --bad-crc -s 10", false, 0x1209, 0x0001, 0x0105, 10},
  };
  const std::string out = TempPath("mkdfu.dfu");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DeleteFileA(out.c_str());
    ASSERT_EQ(0u, RunMkdfu("\"" + out + "\" " + row.args));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(dfufile::ReadWholeFile(Wide(out).c_str(), &bytes, 1 << 20));
    const dfufile::Info info = dfufile::Inspect(bytes);
    EXPECT_EQ(row.valid, info.valid);
    EXPECT_TRUE(info.description == L"Tarn Wick test");
    EXPECT_EQ(row.vendor, info.vendor);
    EXPECT_EQ(row.product, info.product);
    EXPECT_EQ(row.release, info.release);
    EXPECT_EQ(8 + 2 * 14 + row.imageBytes + 16, bytes.size());
  }
  DeleteFileA(out.c_str());
  EXPECT_EQ(2u, RunMkdfu("\"" + out + "\" -v 0x10000")) << "a vendor id above 16 bits";
  EXPECT_EQ(2u, RunMkdfu("-d text")) << "no output file";
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(out.c_str()));
}

TEST(Mkdfu, TheSampleFileIsAValidTarnWickFirmware) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(dfufile::ReadWholeFile(Wide(Beside("samples\\VRX_0105.dfu")).c_str(), &bytes, 1 << 20));
  CStringX description;
  unsigned vendor = 0, product = 0, release = 0;
  const std::wstring path = Wide(Beside("samples\\VRX_0105.dfu"));
  EXPECT_TRUE(DFUEngine::IsDFUFileValid(path.c_str(), description, vendor, product, release));
  EXPECT_NE(nullptr, std::wcsstr(description, L"Tarn Wick"));
  EXPECT_EQ(0x1209u, vendor);
  EXPECT_EQ(0x0001u, product);
  EXPECT_EQ(0x0105u, release);
}

}  // namespace
