// The simulated engine object: devices from the scenario, the file check, and
// each DFU phase run on an engine thread of its own with progress and completion.
#include "DFUEngine.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "DfuFile.h"
#include "Scenario.h"

static_assert(offsetof(DFUEngine::Status, state) == 0, "state is the first word");
static_assert(offsetof(DFUEngine::Status, percent) == 20, "percent is the sixth word");
static_assert(offsetof(DFUEngine::Status, activity) == 24, "the activity follows percent");
static_assert(sizeof(DFUEngine::Operation) == 4 && sizeof(DFUEngine::ResultCode) == 4 &&
                  sizeof(DFUEngine::SubOperation) == 4,
              "the enumerations are 32-bit");
static_assert(DFUEngine::fail_file_create == 9 && DFUEngine::fail_reply_short == 17 &&
                  DFUEngine::fail_dfu_target == 19 && DFUEngine::fail_usb_open == 35 &&
                  DFUEngine::fail_hci_unknown_cmd == 44 && DFUEngine::fail_hci_unknown == 80 &&
                  DFUEngine::fail_mode_no_dfu == 81 && DFUEngine::fail_com_open == 86 &&
                  DFUEngine::fail_bccmd_no_such_varid == 98 && DFUEngine::fail_btw_error == 108 &&
                  DFUEngine::fail_btw_status_long == 117,
              "result codes keep their numbers");
static_assert(DFUEngine::download_verify == 10 && DFUEngine::recover_fail == 15,
              "operations keep their numbers");
static_assert(DFUEngine::download_processing == 9, "sub-operations keep their numbers");

namespace {

const char kSection[] = "Engine";
const size_t kMaxFirmwareBytes = 64u << 20;  // the file check reads whole files
const int32_t kUploadBytes = 0x10000;        // flash size the simulated device uploads
const int32_t kDefaultImageBytes = 0x10000;  // download size when the file is unreadable

// ---- text helpers -------------------------------------------------------

std::string Utf8(const wchar_t* text) {
  if (!text) return "(null)";
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  out.resize(size_t(n - 1));
  return out;
}

std::wstring Widen(const std::string& text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 1) return L"";
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], n);
  out.resize(size_t(n - 1));
  return out;
}

void Log(const std::string& line) { scenario::AppendLog(kSection, line); }

// Device names are read with the wide profile function, so a scenario file
// saved as UTF-8 with a byte-order mark can name devices outside ASCII.
std::vector<std::wstring> DeviceNames() {
  const long count = scenario::ReadInt(kSection, "DeviceCount", 1);
  const std::wstring file = Widen(scenario::FilePath());
  std::vector<std::wstring> names;
  for (long n = 1; n <= count && n <= 1000; ++n) {
    std::wstring def = n == 1 ? L"VOLMARIX RX" : L"VOLMARIX RX " + std::to_wstring(n);
    if (!file.empty()) {
      std::vector<wchar_t> buf(4096);
      GetPrivateProfileStringW(L"Engine", (L"Device" + std::to_wstring(n)).c_str(), def.c_str(),
                               buf.data(), DWORD(buf.size()), file.c_str());
      def = buf.data();
    }
    names.push_back(def);
  }
  return names;
}

// ---- phases ---------------------------------------------------------------

// The operation and sub-operation a phase reports up to a percentage.
struct Step {
  int32_t untilPercent;
  DFUEngine::Operation operation;
  DFUEngine::SubOperation subOperation;
};
const Step kReconfigureSteps[] = {
    {25, DFUEngine::reconfigure_connect, DFUEngine::transport_usb_wait},
    {50, DFUEngine::reconfigure_start_runtime, DFUEngine::transport_usb_open},
    {75, DFUEngine::reconfigure_start_dfu, DFUEngine::transport_usb_check},
    {100, DFUEngine::reconfigure_checking, DFUEngine::transport_established},
};
const Step kDownloadSteps[] = {
    {5, DFUEngine::download_prepare, DFUEngine::transport_established},
    {90, DFUEngine::download_progress, DFUEngine::download_processing},
    {100, DFUEngine::download_verify, DFUEngine::download_processing},
};
const Step kManifestSteps[] = {
    {50, DFUEngine::manifest_start_runtime, DFUEngine::transport_usb_wait},
    {100, DFUEngine::manifest_start_runtime, DFUEngine::transport_established},
};
const Step kUploadSteps[] = {
    {5, DFUEngine::upload_prepare, DFUEngine::transport_established},
    {90, DFUEngine::upload_progress, DFUEngine::no_sub_operation},
    {100, DFUEngine::upload_verify, DFUEngine::no_sub_operation},
};

struct PhaseDef {
  DFUEngine::Phase phase;
  const char* key;  // scenario key that says how the phase goes
  const Step* steps;
  size_t stepCount;
};
const PhaseDef kPhases[] = {
    {DFUEngine::phase_reconfigure, "Reconfigure", kReconfigureSteps, 4},
    {DFUEngine::phase_download, "Download", kDownloadSteps, 3},
    {DFUEngine::phase_manifest, "Manifest", kManifestSteps, 2},
    {DFUEngine::phase_upload, "Upload", kUploadSteps, 3},
};

const Step& StepAt(const PhaseDef& def, int32_t percent) {
  for (size_t i = 0; i < def.stepCount; ++i)
    if (percent <= def.steps[i].untilPercent) return def.steps[i];
  return def.steps[def.stepCount - 1];
}

// How one phase goes, read from the scenario when it is started.
struct Plan {
  enum Outcome { Ok, Refuse, Fail } outcome = Ok;
  bool sync = false;
  DFUEngine::ResultCode result = DFUEngine::success;
  DFUEngine::Operation operation = DFUEngine::ready;
  DFUEngine::SubOperation subOperation = DFUEngine::no_sub_operation;
  long phaseMs = 1500;
  long events = 20;
  bool logProgress = false;  // each progress notification goes to the log too
  std::string holdFile;      // "": the phase has no hold points
  std::vector<long> holdAt;  // percentages of the hold points, ascending
};

bool SameWord(const std::string& a, const char* b) { return lstrcmpiA(a.c_str(), b) == 0; }

Plan ReadPlan(const PhaseDef& def) {
  Plan plan;
  std::istringstream words(scenario::ReadString(kSection, def.key, "Ok"));
  std::string word;
  if (words >> word) {
    if (SameWord(word, "Refuse")) plan.outcome = Plan::Refuse;
    if (SameWord(word, "Fail")) {
      long r = DFUEngine::fail_unknown, o = StepAt(def, 50).operation, s = DFUEngine::no_sub_operation;
      words >> r >> o >> s;
      words.clear();
      plan.outcome = Plan::Fail;
      plan.result = DFUEngine::ResultCode(r);
      plan.operation = DFUEngine::Operation(o);
      plan.subOperation = DFUEngine::SubOperation(s);
    }
    while (words >> word)
      if (SameWord(word, "Sync")) plan.sync = true;
  }
  plan.phaseMs = scenario::ReadInt(kSection, "PhaseMs", 1500);
  plan.events = scenario::ReadInt(kSection, "ProgressEvents", 20);
  plan.logProgress = scenario::ReadInt(kSection, "LogProgress", 0) != 0;
  plan.holdFile = scenario::ReadPath(kSection, "Hold");
  if (!plan.holdFile.empty()) {
    plan.holdAt = scenario::ReadIntList(kSection, "HoldAt", {0});
    std::sort(plan.holdAt.begin(), plan.holdAt.end());
  }
  if (plan.phaseMs < 0) plan.phaseMs = 0;
  if (plan.events < 0) plan.events = 0;
  return plan;
}

// How many hold points the hold file lets pass: the number written in it (0
// when there is none); -1 once the file is gone, which lets every point pass.
// A file that is there but cannot be read just now (being rewritten) lets
// none pass, so a point is never passed early.
long HoldPasses(const std::string& file) {
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES ? -1 : 0;
  char text[32] = {};
  DWORD got = 0;
  ReadFile(h, text, sizeof text - 1, &got, nullptr);
  CloseHandle(h);
  const long passes = std::strtol(text, nullptr, 10);
  return passes < 0 ? 0 : passes;
}

}  // namespace

// State shared by the engine object and its phase threads. The threads hold
// it by shared pointer, so it outlives an engine destroyed from a callback.
struct EngineCore {
  std::mutex lock;
  std::condition_variable changed;
  DFUEngine::Callback* callback = nullptr;
  DFUEngine::Status status;
  std::wstring deviceName;
  bool running = false;      // a phase started and has not completed yet
  uint64_t started = 0;      // phases started
  uint64_t current = 0;      // the number of the phase last started, which sets running
  uint64_t holdPoints = 0;   // hold points reached by the phases of this engine
  int liveThreads = 0;
  std::atomic<bool> stop{false};
};

namespace {

// One started phase, shared by its thread and by a start call that waits for
// it (Sync).
struct PhaseRun {
  uint64_t number = 0;    // counted over the engine's phases, from 1
  bool returned = false;  // its thread has returned from the completion call, or stopped
};

thread_local EngineCore* tlsCore = nullptr;  // the engine whose phase thread this is

enum class Kind { Notify, Progress, Complete };

// Updates the status under the lock, then notifies outside it so that the
// receiver may call back into the engine. False once the engine is stopping.
template <typename Update>
bool Send(EngineCore& core, Kind kind, Update update) {
  if (core.stop.load(std::memory_order_relaxed)) return false;
  DFUEngine::Status copy;
  DFUEngine::Callback* callback;
  {
    std::lock_guard<std::mutex> hold(core.lock);
    update(core.status);
    ++core.status.sequence;
    copy = core.status;
    callback = core.callback;
  }
  if (!callback) return true;
  const int32_t event = int32_t(copy.sequence);
  switch (kind) {
    case Kind::Notify: callback->OnNotify(event, copy); break;
    case Kind::Progress: callback->OnProgress(event, copy); break;
    case Kind::Complete: callback->OnComplete(event, copy); break;
  }
  return true;
}

void RunPhase(std::shared_ptr<EngineCore> core, std::shared_ptr<PhaseRun> run, const PhaseDef* def,
              Plan plan, int32_t bytesTotal, std::wstring uploadPath) {
  using Clock = std::chrono::steady_clock;
  tlsCore = core.get();
  const Clock::time_point begin = Clock::now();
  Clock::time_point paceFrom = begin;  // moved on by the time spent held
  auto elapsedMs = [&] {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count());
  };
  // Sleeps until the given share of the phase's time has passed; false when stopped.
  auto waitUntil = [&](int64_t num, int64_t den) {
    if (plan.phaseMs == 0) return !core->stop.load(std::memory_order_relaxed);
    const Clock::time_point at = paceFrom + std::chrono::milliseconds(plan.phaseMs * num / den);
    std::unique_lock<std::mutex> hold(core->lock);
    return !core->changed.wait_until(hold, at, [&] { return core->stop.load(); });
  };
  // Waits at each hold point that percent has reached, one after the other,
  // while the hold file keeps it closed; false when stopped. The file is
  // polled: a test writes or deletes it from anywhere, another process too.
  size_t nextHold = 0;
  auto holdPoints = [&](int32_t percent) {
    for (; nextHold < plan.holdAt.size() && plan.holdAt[nextHold] <= percent; ++nextHold) {
      uint64_t point;
      {
        std::lock_guard<std::mutex> hold(core->lock);
        point = ++core->holdPoints;
      }
      const Clock::time_point from = Clock::now();
      for (;;) {
        const long passes = HoldPasses(plan.holdFile);
        if (passes < 0 || uint64_t(passes) >= point) break;
        std::unique_lock<std::mutex> hold(core->lock);
        if (core->changed.wait_for(hold, std::chrono::milliseconds(10), [&] { return core->stop.load(); }))
          return false;
      }
      paceFrom += Clock::now() - from;
    }
    return true;
  };

  const Step& first = def->steps[0];
  bool alive = Send(*core, Kind::Notify, [&](DFUEngine::Status& s) {
    s.elapsedMs = 0;
    s.percent = 0;
    s.activity = DFUEngine::Activity(first.operation, 0, bytesTotal, DFUEngine::success,
                                     first.subOperation);
  });
  if (alive) alive = holdPoints(0);

  const int64_t n = plan.events;
  const int64_t last = plan.outcome == Plan::Fail ? n / 2 : n;
  int32_t percent = 0, done = 0;
  for (int64_t i = 1; alive && i <= last; ++i) {
    if (!waitUntil(i, n + 1)) alive = false;
    percent = int32_t(i * 100 / n);
    done = int32_t(int64_t(bytesTotal) * i / n);
    const Step& step = StepAt(*def, percent);
    // Logged before it is sent, so that it stands before whatever the
    // receiver does in answer.
    if (alive && plan.logProgress)
      Log("OnProgress " + std::to_string(percent) + " " + std::to_string(int(step.operation)));
    if (alive)
      alive = Send(*core, Kind::Progress, [&](DFUEngine::Status& s) {
        s.elapsedMs = elapsedMs();
        s.percent = percent;
        s.activity = DFUEngine::Activity(step.operation, done, bytesTotal, DFUEngine::success,
                                         step.subOperation);
      });
    if (alive) alive = holdPoints(percent);
  }
  if (alive && plan.outcome != Plan::Fail && !waitUntil(1, 1)) alive = false;

  if (alive) {
    DFUEngine::Activity end;
    if (plan.outcome == Plan::Fail) {
      end = DFUEngine::Activity(plan.operation, done, bytesTotal, plan.result, plan.subOperation);
    } else {
      const Step& final = def->steps[def->stepCount - 1];
      DFUEngine::ResultCode result = DFUEngine::success;
      if (def->phase == DFUEngine::phase_upload) {
        dfufile::Contents file;
        file.description = L"Uploaded from " + core->deviceName;
        file.imageBytes = uint32_t(bytesTotal);
        if (!dfufile::WriteWholeFile(uploadPath.c_str(), dfufile::Build(file)))
          result = DFUEngine::fail_file_create;
      }
      end = DFUEngine::Activity(final.operation, bytesTotal, bytesTotal, result, final.subOperation);
      percent = 100;
    }
    Send(*core, Kind::Complete, [&](DFUEngine::Status& s) {
      s.state = DFUEngine::state_complete;
      s.elapsedMs = elapsedMs();
      s.percent = percent;
      s.activity = end;
      core->running = false;  // the receiver may start the next phase at once
    });
  }
  std::lock_guard<std::mutex> hold(core->lock);
  // The receiver may have started the next phase in the completion call
  // already: the engine is then that phase's, not this one's to give back.
  if (core->current == run->number) core->running = false;
  run->returned = true;
  --core->liveThreads;
  core->changed.notify_all();
}

// What a phase's thread is given; the thread deletes it.
struct PhaseStart {
  std::shared_ptr<EngineCore> core;
  std::shared_ptr<PhaseRun> run;
  const PhaseDef* def;
  Plan plan;
  int32_t bytesTotal;
  std::wstring uploadPath;
};

// Phase threads are the system's own, not std::thread: this compiler's
// thread library (winpthreads) gives a detached thread's descriptor back
// for reuse when the thread is detached after it has run, while the
// thread's own end still writes to it; a thread started in between can get
// that descriptor wiped and then ends without running its function, which
// left a phase that never ran and an engine busy for ever.
DWORD WINAPI PhaseThread(void* param) {
  std::unique_ptr<PhaseStart> start(static_cast<PhaseStart*>(param));
  RunPhase(std::move(start->core), std::move(start->run), start->def, std::move(start->plan),
           start->bytesTotal, std::move(start->uploadPath));
  return 0;
}

}  // namespace

struct DFUEngine::Impl {
  std::shared_ptr<EngineCore> core = std::make_shared<EngineCore>();

  bool Start(Phase phase, const wchar_t* path) {
    const PhaseDef* def = &kPhases[0];
    for (const PhaseDef& d : kPhases)
      if (d.phase == phase) def = &d;
    const Plan plan = ReadPlan(*def);
    if (plan.outcome == Plan::Refuse) return false;

    int32_t bytesTotal = 0;
    if (phase == phase_upload) bytesTotal = kUploadBytes;
    if (phase == phase_download) {
      WIN32_FILE_ATTRIBUTE_DATA data;
      bytesTotal = path && GetFileAttributesExW(path, GetFileExInfoStandard, &data) &&
                           data.nFileSizeHigh == 0 && data.nFileSizeLow < 0x7FFFFFFF
                       ? int32_t(data.nFileSizeLow)
                       : kDefaultImageBytes;
    }

    const std::shared_ptr<PhaseRun> run = std::make_shared<PhaseRun>();
    std::unique_ptr<PhaseStart> start(
        new PhaseStart{core, run, def, plan, bytesTotal, std::wstring(path ? path : L"")});
    Status before;
    {
      std::lock_guard<std::mutex> hold(core->lock);
      if (core->running || core->status.device < 0) return false;  // busy, or no device open
      before = core->status;
      core->running = true;
      core->status.state = state_busy;
      core->status.phase = phase;
      core->status.percent = 0;
      core->status.elapsedMs = 0;
      core->status.activity = Activity();
      core->current = run->number = ++core->started;
      ++core->liveThreads;
    }
    HANDLE thread = CreateThread(nullptr, 0, PhaseThread, start.get(), 0, nullptr);
    if (!thread) {
      // No thread to run the phase: the engine is left as it was, not busy for ever.
      std::lock_guard<std::mutex> hold(core->lock);
      core->running = false;
      core->status = before;
      --core->liveThreads;
      return false;
    }
    start.release();  // the thread's now
    CloseHandle(thread);
    if (plan.sync) {
      std::unique_lock<std::mutex> hold(core->lock);
      core->changed.wait(hold, [&] { return run->returned || core->stop.load(); });
    }
    return true;
  }
};

DFUEngine::DFUEngine() : impl_(new Impl) { Log("DFUEngine"); }

DFUEngine::~DFUEngine() {
  Log("~DFUEngine");
  EngineCore& core = *impl_->core;
  // A phase thread that destroys its own engine from a callback cannot wait
  // for itself; it ends as soon as that callback returns.
  const int self = tlsCore == &core ? 1 : 0;
  {
    std::unique_lock<std::mutex> hold(core.lock);
    core.stop = true;
    core.changed.notify_all();
    core.changed.wait(hold, [&] { return core.liveThreads <= self; });
  }
  delete impl_;
}

bool DFUEngine::CreateUSB(const wchar_t* deviceName) {
  Log("CreateUSB " + Utf8(deviceName));
  if (!deviceName || scenario::ReadInt(kSection, "OpenOK", 1) == 0) return false;
  const std::vector<std::wstring> names = DeviceNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == deviceName) {
      std::lock_guard<std::mutex> hold(impl_->core->lock);
      impl_->core->status.device = int32_t(i);
      impl_->core->deviceName = names[i];
      return true;
    }
  }
  return false;
}

bool DFUEngine::StartReconfigure(bool first, bool second, const wchar_t* path) {
  Log(std::string("StartReconfigure ") + (first ? "1 " : "0 ") + (second ? "1 " : "0 ") + Utf8(path));
  return impl_->Start(phase_reconfigure, path);
}

bool DFUEngine::StartDownload(const wchar_t* path) {
  Log("StartDownload " + Utf8(path));
  return impl_->Start(phase_download, path);
}

bool DFUEngine::StartUpload(const wchar_t* path) {
  Log("StartUpload " + Utf8(path));
  return impl_->Start(phase_upload, path);
}

bool DFUEngine::StartManifest() {
  Log("StartManifest");
  return impl_->Start(phase_manifest, nullptr);
}

void DFUEngine::SetCallback(Callback* callback) {
  Log("SetCallback");
  std::lock_guard<std::mutex> hold(impl_->core->lock);
  impl_->core->callback = callback;
}

void DFUEngine::GetStatus(Status& status) const {
  Log("GetStatus");
  std::lock_guard<std::mutex> hold(impl_->core->lock);
  status = impl_->core->status;
}

void DFUEngine::InitDLL() { Log("InitDLL"); }

int DFUEngine::GetUSBDeviceNames(CStringListX& names) {
  const std::vector<std::wstring> devices = DeviceNames();
  Log("GetUSBDeviceNames " + std::to_string(devices.size()));
  for (const std::wstring& name : devices) names.AddTail(CStringX(name.c_str()));
  return int(devices.size());
}

bool DFUEngine::IsDFUFileValid(const wchar_t* path, CStringX& description, unsigned& vendor,
                               unsigned& product, unsigned& release) {
  Log("IsDFUFileValid " + Utf8(path));
  std::vector<uint8_t> bytes;
  dfufile::Info info;
  if (path && dfufile::ReadWholeFile(path, &bytes, kMaxFirmwareBytes)) info = dfufile::Inspect(bytes);
  description = CStringX(info.description.c_str());
  vendor = info.vendor;
  product = info.product;
  release = info.release;
  return info.valid;
}
