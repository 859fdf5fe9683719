// The whole upgrade in the real window, against the simulated engine that
// runs each phase on its own thread: success, every failure path, completions
// during the start call, the elapsed time with a replaced tick counter, a
// second upgrade and the close guard; and the progress display, fed from a
// thread of the test.
#include "UpgradeFixture.h"

#include <commctrl.h>

#include <atomic>
#include <thread>

#include "EngineNames.h"
#include "FailingWakeCalls.h"
#include "ResourceIds.h"
#include "TickSource.h"

namespace {

const char kTag[] = "fw:VRX_0105.xpv psr:VRX_0105.psr";

// The first of two equal keys wins, so the extra keys come first.
std::string EngineKeys(const std::string& extra, int devices = 1) {
  return "[Engine]\n" + extra + "DeviceCount=" + std::to_string(devices) +
         "\nDevice1=VOLMARIX RX\nPhaseMs=60\nProgressEvents=4\n";
}

// What the window showed behind a message box.
struct Behind {
  std::string info;
  bool infoShown = false;
  int bar = -1;
  bool barShown = false;
  bool elapsedShown = false;
  TUpgradePhase phase = upIdle;
  bool timerOn = false;
};

class UpgradeSequenceTest : public UpgradeWindowTest {
 protected:
  // A device, its tag and a remembered firmware file that passes the check;
  // the window started and idle with Start enabled.
  void StartReady(const std::string& engineExtra) {
    SetScenario(EngineKeys(engineExtra) + UsbTreeWithTag(kTag));
    firmware_ = WriteValidFirmware();
    RememberFirmware(firmware_);
    StartWindow();
    ASSERT_TRUE(boxes.empty()) << boxes[0].text;
    ASSERT_TRUE(Enabled(MajorForm->StartDFUUpgradeButton));
    onBox = [this](const ShownBox&) {
      TMajorForm& f = *MajorForm;
      Behind b;
      b.info = WindowText(f.InfoLabel);
      b.infoShown = Shown(f.InfoLabel);
      b.bar = f.UpgradeProgressBar->Position();
      b.barShown = Shown(f.UpgradeProgressBar);
      b.elapsedShown = Shown(f.ElapsedLabel);
      b.phase = Access::Phase(f);
      b.timerOn = f.ProgressTimer->Enabled();
      behind.push_back(b);
    };
  }

  // Clicks Start and waits for the box that ends the upgrade.
  void RunUpgrade(size_t boxesBefore = 0) {
    Click(MajorForm->StartDFUUpgradeButton);
    ASSERT_TRUE(WaitForBoxes(boxesBefore + 1)) << "no message box ended the upgrade";
    Application->ProcessMessages();
  }

  void ExpectIdleLayout(const char* row) {
    TMajorForm& f = *MajorForm;
    EXPECT_EQ(upIdle, Access::Phase(f)) << row;
    EXPECT_FALSE(f.ProgressTimer->Enabled()) << row;
    EXPECT_TRUE(Access::ShowNoDeviceMessage(f)) << row;
    EXPECT_TRUE(Enabled(f.StartDFUUpgradeButton)) << row;
    EXPECT_TRUE(Enabled(f.OpenDfuFileButton)) << row;
    EXPECT_TRUE(Enabled(f.ExitButton)) << row;
    EXPECT_FALSE(Enabled(f.RefreshUSBConnectionButton)) << row;
    EXPECT_FALSE(Shown(f.InfoLabel)) << row;
    EXPECT_FALSE(Shown(f.ElapsedLabel)) << row;
    EXPECT_FALSE(Shown(f.UpgradeProgressBar)) << row;
  }

  std::string firmware_;
  std::vector<Behind> behind;
};

TEST_F(UpgradeSequenceTest, SuccessShowsAFullBarBehindTheCompletionMessageThenIdles) {
  StartReady("");
  RunUpgrade();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(TextOf(IDS_UPGRADE_COMPLETE), boxes[0].text);
  EXPECT_EQ(TextOf(IDS_CAPTION_NOTE), boxes[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONINFORMATION), boxes[0].type);
  ASSERT_EQ(1u, behind.size());
  EXPECT_EQ(TextOf(IDS_STATUS_MANIFEST) + " 100%", behind[0].info);
  EXPECT_TRUE(behind[0].infoShown);
  EXPECT_EQ(100, behind[0].bar);
  EXPECT_TRUE(behind[0].barShown);
  EXPECT_TRUE(behind[0].elapsedShown);
  EXPECT_EQ(upManifest, behind[0].phase) << "the phase returns to idle after the box";
  EXPECT_FALSE(behind[0].timerOn) << "the timer stops before the box";
  ExpectIdleLayout("after success");

  const std::vector<std::string> expected = {
      "CreateUSB VOLMARIX RX", "StartReconfigure 0 1 " + firmware_, "StartDownload " + firmware_,
      "StartManifest"};
  std::vector<std::string> calls;
  for (const std::string& line : EngineLog())
    if (line.rfind("CreateUSB", 0) == 0 || line.rfind("Start", 0) == 0) calls.push_back(line);
  EXPECT_EQ(expected, calls);
}

struct FailureRow {
  const char* name;
  const char* engine;      // [Engine] keys of the phases
  int textId;              // 0: the failure message below
  const char* codes[3];    // names in the failure message
  const char* infoBehind;  // status line behind the box; null: hidden
  std::vector<const char*> starts;  // the engine's start calls, in order
};

// The bridge takes one callback registration per process, as the program
// makes one window per run: each row runs in a process of its own.
const FailureRow kFailureRows[] = {
    {"ResultOneDuringDownload", "Download=Fail 1 9 0\n", 0,
     {"aborted", "download_progress", "no_sub_operation"}, "*", {"StartReconfigure", "StartDownload"}},
    {"DeviceNotOpened", "OpenOK=0\n", IDS_UPGRADE_FAILED, {}, nullptr, {}},
    {"ReconfigureRefused", "Reconfigure=Refuse\n", IDS_UPGRADE_FAILED, {}, "Reconfiguring",
     {"StartReconfigure"}},
    {"DownloadRefused", "Download=Refuse\n", IDS_UPGRADE_FAILED, {}, "Downloading",
     {"StartReconfigure", "StartDownload"}},
    {"ManifestRefused", "Manifest=Refuse\n", IDS_UPGRADE_FAILED, {}, "Verifying",
     {"StartReconfigure", "StartDownload", "StartManifest"}},
    {"ReconfigureFailsDuringItsStartCall", "Reconfigure=Fail 20 3 6 Sync\n", 0,
     {"fail_dfu_file", "reconfigure_start_dfu", "transport_usb_open"}, "*", {"StartReconfigure"}},
    {"ManifestFailsWithAnUnknownCode", "Manifest=Fail 200 13 0\n", 0,
     {"unknown_result_code_200", "manifest_fail", "no_sub_operation"}, "*",
     {"StartReconfigure", "StartDownload", "StartManifest"}},
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class UpgradeFailureTest : public UpgradeSequenceTest,
                           public ::testing::WithParamInterface<FailureRow> {};

TEST_P(UpgradeFailureTest, EndsWithItsMessageAndTheIdleLayout) {
  const FailureRow& r = GetParam();
  StartReady(r.engine);
  RunUpgrade();
  ASSERT_EQ(1u, boxes.size());
  std::string text = r.textId ? TextOf(r.textId) : std::string();
  if (!r.textId) {
    text = TextOf(IDS_UPGRADE_FAILED_CODES);
    for (const char* name : r.codes) text.replace(text.find("%s"), 2, name);
  }
  EXPECT_EQ(text, boxes[0].text);
  EXPECT_EQ(TextOf(IDS_CAPTION_ERROR), boxes[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), boxes[0].type);
  ASSERT_EQ(1u, behind.size());
  EXPECT_FALSE(behind[0].timerOn) << "the timer stops before the box";
  // The phase returns to idle only after the box; a device that did not open
  // never left idle.
  EXPECT_EQ(r.infoBehind != nullptr, behind[0].phase != upIdle) << "phase " << behind[0].phase;
  if (!r.infoBehind) {
    EXPECT_FALSE(behind[0].infoShown);
    EXPECT_FALSE(behind[0].barShown);
    EXPECT_FALSE(behind[0].elapsedShown);
  } else {
    EXPECT_TRUE(behind[0].infoShown);
    EXPECT_TRUE(behind[0].barShown);
    if (std::string(r.infoBehind) != "*") {
      // A refused start shows the new phase's text, without a percentage, and the bar at 0.
      const int id = r.infoBehind[0] == 'R'   ? IDS_STATUS_RECONFIGURE
                     : r.infoBehind[0] == 'D' ? IDS_STATUS_DOWNLOAD
                                              : IDS_STATUS_MANIFEST;
      EXPECT_EQ(TextOf(id), behind[0].info);
      EXPECT_EQ(0, behind[0].bar);
    }
  }
  ExpectIdleLayout(r.name);
  std::vector<std::string> starts;
  for (const std::string& line : EngineLog("Start")) starts.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(std::vector<std::string>(r.starts.begin(), r.starts.end()), starts);
  EXPECT_EQ(1u, EngineLog("CreateUSB").size());
}

INSTANTIATE_TEST_SUITE_P(Rows, UpgradeFailureTest, ::testing::ValuesIn(kFailureRows),
                         [](const ::testing::TestParamInfo<FailureRow>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(UpgradeSequenceTest, CompletionsSentDuringTheStartCallsAreNotLost) {
  StartReady("Reconfigure=Ok Sync\nDownload=Ok Sync\nManifest=Ok Sync\n");
  RunUpgrade();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(TextOf(IDS_UPGRADE_COMPLETE), boxes[0].text);
  ExpectIdleLayout("sync");
}

std::atomic<uint32_t> fakeNow{0};
uint32_t FakeTicks() { return fakeNow.load(); }

class ElapsedTimeTest : public UpgradeSequenceTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ElapsedTimeTest, TicksBeforeTheCompletionOnlyCountTheElapsedTime) {
  const uint32_t start = GetParam();
  fakeNow = start;
  SetUpgradeTickSource(&FakeTicks);
  // The reconfigure is held before its first progress for the whole test.
  HoldPhases();
  StartReady(HoldKeys());
  Click(MajorForm->StartDFUUpgradeButton);
  TMajorForm& f = *MajorForm;
  ASSERT_EQ(upReconfigure, Access::Phase(f));
  struct Step {
    uint32_t after;
    const char* shows;
  } steps[] = {{125000u, "2:05"}, {4503000u, "75:03"}, {4503999u, "75:03"}};
  for (const Step& step : steps) {
    fakeNow = start + step.after;
    const std::string expected = TextOf(IDS_LABEL_ELAPSED) + ": " + step.shows;
    EXPECT_TRUE(PumpUntil([&] { return WindowText(f.ElapsedLabel) == expected; }, kWaitMs))
        << step.after << " ms: got " << WindowText(f.ElapsedLabel) << ", expected " << expected;
  }
  EXPECT_EQ(upReconfigure, Access::Phase(f));
  EXPECT_EQ(TextOf(IDS_STATUS_RECONFIGURE), WindowText(f.InfoLabel));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(EngineLog("StartDownload").empty());
}

INSTANTIATE_TEST_SUITE_P(Start, ElapsedTimeTest,
                         ::testing::Values(1000u, 0xFFFFFFFFu - 20000u, 0xFFFF0000u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return info.param == 1000u ? std::string("Plain")
                                                      : "TickCounterWraps" + std::to_string(info.index);
                         });

TEST_F(UpgradeSequenceTest, TheElapsedTimeCountsFromStartAcrossThePhaseChanges) {
  const uint32_t start = 5000;
  fakeNow = start;
  SetUpgradeTickSource(&FakeTicks);
  // Each phase is held at its start until its time has been seen.
  HoldPhases();
  StartReady(HoldKeys());
  Click(MajorForm->StartDFUUpgradeButton);
  TMajorForm& f = *MajorForm;
  const std::string label = TextOf(IDS_LABEL_ELAPSED) + ": ";
  // The clock moves on within each phase, before the phase changes: a clock
  // restarted at a change would count from there.
  struct Step {
    TUpgradePhase phase;
    uint32_t after;
    const char* shows;
  } const steps[] = {{upReconfigure, 30000u, "0:30"}, {upDownload, 65000u, "1:05"}};
  int held = 0;  // hold points let pass
  for (const Step& step : steps) {
    ASSERT_TRUE(PumpUntil([&] { return Access::Phase(f) == step.phase; }, kWaitMs))
        << "phase " << step.phase << " never came";
    fakeNow = start + step.after;
    EXPECT_TRUE(PumpUntil([&] { return WindowText(f.ElapsedLabel) == label + step.shows; }, kWaitMs))
        << "in phase " << step.phase << ": got " << WindowText(f.ElapsedLabel) << ", expected "
        << label + step.shows;
    EXPECT_EQ(step.phase, Access::Phase(f)) << "the phase ended before its time was seen";
    HoldPhases(++held);
  }
  ASSERT_TRUE(PumpUntil([&] { return Access::Phase(f) == upManifest; }, kWaitMs));
  fakeNow = start + 125000;
  ReleasePhases();
  // The tick that ends the upgrade shows the final time behind the message.
  std::string final;
  onBox = [&](const ShownBox&) { final = WindowText(f.ElapsedLabel); };
  ASSERT_TRUE(WaitForBoxes(1));
  EXPECT_EQ(TextOf(IDS_UPGRADE_COMPLETE), boxes[0].text);
  EXPECT_EQ(label + "2:05", final);
}

TEST_F(UpgradeSequenceTest, ClosingIsRefusedWhileAPhaseRuns) {
  HoldPhases();
  StartReady(HoldKeys());
  Click(MajorForm->StartDFUUpgradeButton);
  TMajorForm& f = *MajorForm;
  ASSERT_EQ(upReconfigure, Access::Phase(f));
  EXPECT_FALSE(Enabled(f.ExitButton));
  f.Close();
  Application->ProcessMessages();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(TextOf(IDS_UPGRADE_RUNNING), boxes[0].text);
  EXPECT_EQ(TextOf(IDS_CAPTION_NOTE), boxes[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONWARNING), boxes[0].type);
  EXPECT_TRUE(f.Visible());
  EXPECT_NE(nullptr, Access::Engine(f));
  EXPECT_TRUE(EngineLog("~DFUEngine").empty());
  EXPECT_TRUE(f.ProgressTimer->Enabled());
  EXPECT_EQ(upReconfigure, Access::Phase(f));
}

TEST_F(UpgradeSequenceTest, ASecondUpgradeOpensTheDeviceAgainButRegistersOnce) {
  // The bridge itself takes one registration per process, so the program's
  // own calls are what tells whether it registers once.
  SetCallbackSpy spy;
  ASSERT_TRUE(spy.Installed()) << "no import of DFUEngine_SetCallback found in this program";
  StartReady("");
  RunUpgrade();
  ASSERT_EQ(TextOf(IDS_UPGRADE_COMPLETE), boxes.at(0).text);
  EXPECT_TRUE(Access::CallbackRegistered(*MajorForm));
  RunUpgrade(1);
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ(TextOf(IDS_UPGRADE_COMPLETE), boxes[1].text);
  EXPECT_EQ(1u, EngineLog("SetCallback").size());
  EXPECT_EQ(2u, EngineLog("CreateUSB").size());
  EXPECT_EQ(2u, EngineLog("StartReconfigure").size());
  EXPECT_EQ(&OnDfuEngineEvent, DFUEngine_GetCallback(Access::Engine(*MajorForm)));
  ExpectIdleLayout("after the second upgrade");
  EXPECT_EQ(1, SetCallbackSpy::calls) << "the program's calls of DFUEngine_SetCallback in two upgrades";
  EXPECT_EQ(Access::Engine(*MajorForm), SetCallbackSpy::engine);
  EXPECT_EQ(&OnDfuEngineEvent, SetCallbackSpy::callback);
}

TEST_F(UpgradeSequenceTest, ASecondUpgradeStartsWithAnEmptyBarAndNoElapsedTime) {
  StartReady("");
  RunUpgrade();
  ASSERT_EQ(TextOf(IDS_UPGRADE_COMPLETE), boxes.at(0).text);
  TMajorForm& f = *MajorForm;
  ASSERT_EQ(100, f.UpgradeProgressBar->Position()) << "the first upgrade left its full bar";
  ASSERT_NE("", WindowText(f.ElapsedLabel)) << "the first upgrade left its time";
  // A reconfigure held before it sends any progress; the controls are read
  // before any tick or event can be dispatched.
  HoldPhases();
  SetScenario(EngineKeys(HoldKeys()) + UsbTreeWithTag(kTag));
  SendMessageA(f.StartDFUUpgradeButton->Handle(), BM_CLICK, 0, 0);
  ASSERT_EQ(upReconfigure, Access::Phase(f));
  EXPECT_EQ(0, f.UpgradeProgressBar->Position());
  EXPECT_TRUE(Shown(f.UpgradeProgressBar));
  EXPECT_EQ("", WindowText(f.ElapsedLabel));
  EXPECT_TRUE(Shown(f.ElapsedLabel));
  EXPECT_EQ(TextOf(IDS_STATUS_RECONFIGURE), WindowText(f.InfoLabel));
}

// Start refreshes the device and checks the file once more; when either no
// longer holds, nothing is registered, opened or started.
struct StartCheckRow {
  const char* name;
  const char* change;  // what happens between the refresh that enabled Start and the press
  int textId;          // the one message then shown
};

void PrintTo(const StartCheckRow& row, std::ostream* out) { *out << row.name; }

class StartCheckTest : public UpgradeSequenceTest, public ::testing::WithParamInterface<StartCheckRow> {};

TEST_P(StartCheckTest, StopsBeforeTheEngineWhenACheckNoLongerHolds) {
  const StartCheckRow& r = GetParam();
  SetCallbackSpy spy;
  ASSERT_TRUE(spy.Installed());
  StartReady("");
  TMajorForm& f = *MajorForm;
  const std::string change = r.change;
  if (change == "unplug") SetScenario(EngineKeys("", 0) + UsbTreeWithTag(kTag));
  if (change == "delete") {
    ASSERT_TRUE(DeleteFileA(firmware_.c_str()));
  }
  if (change == "corrupt") {
    HANDLE h = CreateFileA(firmware_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    SetFilePointer(h, 40, nullptr, FILE_BEGIN);
    DWORD written = 0;
    WriteFile(h, "garbage", 7, &written, nullptr);
    CloseHandle(h);
  }
  ClearLogs();
  Click(f.StartDFUUpgradeButton);
  PumpUntil([] { return false; }, 300);  // nothing late may follow either

  ASSERT_EQ(1u, boxes.size()) << boxes.back().text;
  EXPECT_EQ(TextOf(r.textId), boxes[0].text) << r.name;
  EXPECT_EQ(0, SetCallbackSpy::calls) << "registered";
  EXPECT_FALSE(Access::CallbackRegistered(f));
  for (const char* call : {"SetCallback", "CreateUSB", "Start"})
    EXPECT_TRUE(EngineLog(call).empty()) << r.name << ": the engine got " << call;
  EXPECT_EQ(upIdle, Access::Phase(f));
  EXPECT_FALSE(f.ProgressTimer->Enabled());
  EXPECT_FALSE(Shown(f.InfoLabel));
  EXPECT_FALSE(Shown(f.UpgradeProgressBar));
  EXPECT_FALSE(Shown(f.ElapsedLabel));
  EXPECT_FALSE(Enabled(f.StartDFUUpgradeButton));
  // The window shows what the check found.
  if (change == "unplug") {
    EXPECT_FALSE(Access::DevicePresent(f));
    EXPECT_EQ("", WindowText(f.DfuDeviceLabel));
    EXPECT_TRUE(Enabled(f.RefreshUSBConnectionButton));
    EXPECT_EQ(firmware_, Access::FirmwareFileName(f)) << "the file is kept";
  } else {
    EXPECT_TRUE(Access::DevicePresent(f));
    EXPECT_STREQ("", Access::FirmwareFileName(f));
    EXPECT_EQ("", WindowText(f.DFUFileNameLabel));
    EXPECT_TRUE(Enabled(f.OpenDfuFileButton));
  }
}

const StartCheckRow kStartCheckRows[] = {
    {"DeviceGone", "unplug", IDS_NO_DEVICE},
    {"FileDeleted", "delete", IDS_INVALID_FILE},
    {"FileCorrupted", "corrupt", IDS_INVALID_FILE},
};

INSTANTIATE_TEST_SUITE_P(Rows, StartCheckTest, ::testing::ValuesIn(kStartCheckRows),
                         [](const ::testing::TestParamInfo<StartCheckRow>& info) {
                           return std::string(info.param.name);
                         });

using namespace failing_wake_calls;

TEST_F(UpgradeSequenceTest, WithEveryWakeUpLostTheTickStillCarriesTheUpgradeToItsEnd) {
  const ProgressHandover::WakeCalls lost = {&DropPost, &NoTimer, &NoWindow};
  ProgressHandover::SetWakeCalls(&lost);
  struct Restore {
    ~Restore() { ProgressHandover::SetWakeCalls(nullptr); }
  } restore;
  StartReady("PhaseMs=300\n");
  ASSERT_EQ(nullptr, Access::ProgressWakeWindow(*MajorForm));
  RunUpgrade();
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(TextOf(IDS_UPGRADE_COMPLETE), boxes[0].text);
  ExpectIdleLayout("with every wake-up lost");
}

TEST_F(UpgradeSequenceTest, ADeviceGoneAtTheClosingRefreshShowsNoWarning) {
  HoldPhases();
  StartReady(HoldKeys());
  Click(MajorForm->StartDFUUpgradeButton);
  TMajorForm& f = *MajorForm;
  ASSERT_EQ(upReconfigure, Access::Phase(f));
  // Unplugged while the upgrade runs (held in its first phase): only the
  // closing refresh sees it.
  SetScenario(EngineKeys(HoldKeys(), 0) + UsbTreeWithTag(kTag));
  ReleasePhases();
  ASSERT_TRUE(WaitForBoxes(1));
  Application->ProcessMessages();
  ASSERT_EQ(1u, boxes.size()) << boxes.back().text;
  EXPECT_EQ(TextOf(IDS_UPGRADE_COMPLETE), boxes[0].text);
  EXPECT_FALSE(Access::DevicePresent(f));
  EXPECT_EQ("", WindowText(f.DfuDeviceLabel));
  EXPECT_EQ("", WindowText(f.ConfigInfoLabel));
  EXPECT_EQ("", WindowText(f.BdAddrInfoLabel));
  EXPECT_TRUE(Enabled(f.RefreshUSBConnectionButton));
  EXPECT_TRUE(Access::ShowNoDeviceMessage(f));
  EXPECT_EQ(upIdle, Access::Phase(f));
  // A later refresh warns again.
  Click(f.RefreshUSBConnectionButton);
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ(TextOf(IDS_NO_DEVICE), boxes[1].text);
}

// A completion may overwrite the codes while a tick reads them (the last one
// wins). Whatever the tick reads, a failure message never names a success.
TEST_F(UpgradeSequenceTest, ACompletionOverwrittenDuringTheTickNeverGivesAFailureNamedSuccess) {
  StartReady("");
  TMajorForm& f = *MajorForm;
  std::atomic<bool> stop{false};
  std::thread engine([&] {
    DfuStatusRecord failed = {}, succeeded = {};
    failed.resultCode = 35;
    failed.operation = 1;
    failed.subOperation = 6;
    succeeded.operation = 13;
    while (!stop.load(std::memory_order_relaxed)) {
      OnDfuEngineEvent(DfuEventComplete, &failed);
      OnDfuEngineEvent(DfuEventComplete, &succeeded);
    }
  });
  const std::string failure = TextOf(IDS_UPGRADE_FAILED_CODES);
  int failures = 0, named = 0, ticks = 0;
  // At least 60 ticks, and more until one has read the failed completion: on
  // a busy machine the engine thread may not run for a good part of the first
  // 60. Bounded, so that an engine thread that never runs still fails below.
  const DWORD start = GetTickCount();
  for (int i = 0; i < 60 || (failures == 0 && GetTickCount() - start < kWaitMs); ++i, ++ticks) {
    Access::Phase(f) = upManifest;
    f.ProgressTimer->SetEnabled(true);
    const size_t before = boxes.size();
    f.ProgressTimerTimer(nullptr);
    if (boxes.size() == before) continue;
    const std::string& text = boxes.back().text;
    if (text.compare(0, failure.find('%'), failure, 0, failure.find('%')) != 0) continue;
    ++failures;
    if (text.find(ResultCodeName(0)) != std::string::npos) {
      ++named;
      ADD_FAILURE() << "tick " << i << ": " << text;
    }
  }
  stop = true;
  engine.join();
  printf("%d failure messages in %d ticks, %d naming a success\n", failures, ticks, named);
  EXPECT_GT(failures, 0) << "no tick saw the failed completion";
}

// ------------------------------------------------------------ progress display

// Counts the caption writes of the status line and the position writes of
// the bar, as the controls receive them.
struct WriteCounter {
  static int texts, positions;
  static WNDPROC labelProc, barProc;
  static LRESULT CALLBACK Label(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_SETTEXT) ++texts;
    return CallWindowProcA(labelProc, w, m, wp, lp);
  }
  static LRESULT CALLBACK Bar(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == PBM_SETPOS) ++positions;
    return CallWindowProcA(barProc, w, m, wp, lp);
  }
  static void Attach(TMajorForm& f) {
    texts = positions = 0;
    labelProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        f.InfoLabel->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Label)));
    barProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        f.UpgradeProgressBar->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Bar)));
  }
  static void Detach(TMajorForm& f) {
    SetWindowLongPtrA(f.InfoLabel->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(labelProc));
    SetWindowLongPtrA(f.UpgradeProgressBar->Handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(barProc));
  }
};
int WriteCounter::texts, WriteCounter::positions;
WNDPROC WriteCounter::labelProc, WriteCounter::barProc;

// Sends the events from a thread of their own, as the engine does, and
// waits for that thread; the GUI thread has not run its loop yet.
void SendFromEngineThread(const std::vector<std::pair<DfuEventKind, DfuStatusRecord>>& events) {
  std::thread([&] {
    for (const auto& e : events) {
      DfuStatusRecord copy = e.second;
      OnDfuEngineEvent(e.first, &copy);
      copy.percent = -999;  // the record is only valid during the call
    }
  }).join();
}

DfuStatusRecord Progress(int32_t percent, int32_t operation) {
  DfuStatusRecord r = {};
  r.state = 1;
  r.percent = percent;
  r.operation = operation;
  r.resultCode = 77;  // never read for progress
  return r;
}

class ProgressDisplayTest : public UpgradeWindowTest {
 protected:
  void SetUp() override {
    UpgradeWindowTest::SetUp();
    SetScenario(EngineKeys("") + UsbTreeWithTag(kTag));
    StartWindow();
    WriteCounter::Attach(*MajorForm);
  }
  void TearDown() override {
    if (MajorForm) WriteCounter::Detach(*MajorForm);
    UpgradeWindowTest::TearDown();
  }
  std::string Line(int phaseText, int percent, bool note) {
    std::string line = TextOf(phaseText) + " " + std::to_string(percent) + "%";
    if (note) line += ", " + TextOf(IDS_ALMOST_COMPLETE);
    return line;
  }
};

struct ProgressRow {
  const char* name;
  TUpgradePhase phase;
  int32_t percent, operation;
  int phaseText;
  bool note;
  int bar;
};

TEST_F(ProgressDisplayTest, EachProgressEventRewritesTheStatusLineOnTheGuiThread) {
  const ProgressRow rows[] = {
      {"download 42", upDownload, 42, 9, IDS_STATUS_DOWNLOAD, false, 42},
      {"download 99 verify", upDownload, 99, 10, IDS_STATUS_DOWNLOAD, true, 99},
      {"manifest 5 with operation 10", upManifest, 5, 10, IDS_STATUS_MANIFEST, true, 5},
      {"reconfigure 30", upReconfigure, 30, 2, IDS_STATUS_RECONFIGURE, false, 30},
      {"beyond 100: the bar stays full", upReconfigure, 150, 2, IDS_STATUS_RECONFIGURE, false, 100},
      {"below 0: the bar stays empty", upDownload, -4, 9, IDS_STATUS_DOWNLOAD, false, 0},
  };
  TMajorForm& f = *MajorForm;
  for (const ProgressRow& r : rows) {
    Access::Phase(f) = r.phase;
    SendFromEngineThread({{DfuEventProgress, Progress(r.percent, r.operation)}});
    const std::string expected = Line(r.phaseText, r.percent, r.note);
    EXPECT_TRUE(PumpUntil([&] { return WindowText(f.InfoLabel) == expected; }, kWaitMs))
        << "row " << r.name << ": got " << WindowText(f.InfoLabel) << ", expected " << expected;
    EXPECT_EQ(r.bar, f.UpgradeProgressBar->Position()) << "row " << r.name;
  }
  Access::Phase(f) = upIdle;
}

TEST_F(ProgressDisplayTest, EqualPercentagesWriteTheCaptionEachTimeButTheBarOnce) {
  TMajorForm& f = *MajorForm;
  Access::Phase(f) = upDownload;
  SendFromEngineThread({{DfuEventProgress, Progress(50, 9)}, {DfuEventProgress, Progress(50, 9)},
                        {DfuEventProgress, Progress(51, 9)}});
  EXPECT_TRUE(PumpUntil([&] { return WriteCounter::texts >= 3; }, kWaitMs));
  Application->ProcessMessages();
  EXPECT_EQ(3, WriteCounter::texts) << "caption writes";
  EXPECT_EQ(2, WriteCounter::positions) << "bar writes: 50 once, then 51";
  EXPECT_EQ(Line(IDS_STATUS_DOWNLOAD, 51, false), WindowText(f.InfoLabel));
  Access::Phase(f) = upIdle;
}

TEST_F(ProgressDisplayTest, EventsKeepTheirOrder) {
  TMajorForm& f = *MajorForm;
  Access::Phase(f) = upDownload;
  std::vector<std::pair<DfuEventKind, DfuStatusRecord>> events;
  for (int i = 0; i <= 100; ++i) events.push_back({DfuEventProgress, Progress(i, i < 95 ? 9 : 10)});
  events.push_back({DfuEventProgress, Progress(37, 9)});
  SendFromEngineThread(events);
  EXPECT_TRUE(PumpUntil([&] { return WriteCounter::texts >= 102; }, kWaitMs)) << WriteCounter::texts;
  EXPECT_EQ(Line(IDS_STATUS_DOWNLOAD, 37, false), WindowText(f.InfoLabel)) << "the last event wins";
  EXPECT_EQ(37, f.UpgradeProgressBar->Position());
  EXPECT_EQ(101, WriteCounter::positions) << "1 to 100, then 37; 0 is where the bar stands";
  Access::Phase(f) = upIdle;
}

TEST_F(ProgressDisplayTest, ACompletionStoresItsCodesAndTouchesNoControl) {
  TMajorForm& f = *MajorForm;
  Access::Phase(f) = upDownload;
  DfuStatusRecord done = {};
  done.resultCode = 0;
  done.operation = 10;
  done.subOperation = 9;
  done.percent = 100;
  SendFromEngineThread({{DfuEventComplete, done}});
  EXPECT_TRUE(Access::OperationFinished(f));
  EXPECT_EQ(0, Access::ResultCode(f));
  EXPECT_EQ(10, Access::Operation(f));
  EXPECT_EQ(9, Access::SubOperation(f));
  Application->ProcessMessages();
  EXPECT_EQ(0, WriteCounter::texts);
  EXPECT_EQ(0, WriteCounter::positions);

  // A second completion before any tick: the last one wins.
  done.resultCode = 35;
  done.operation = 1;
  done.subOperation = 6;
  SendFromEngineThread({{DfuEventComplete, done}});
  EXPECT_EQ(35, Access::ResultCode(f));
  EXPECT_EQ(1, Access::Operation(f));
  EXPECT_EQ(6, Access::SubOperation(f));
  Access::Phase(f) = upIdle;
}

TEST_F(ProgressDisplayTest, NotifyAndUnknownKindsChangeNothing) {
  TMajorForm& f = *MajorForm;
  Access::Phase(f) = upDownload;
  Access::ClearOperationFinished(f);
  DfuStatusRecord r = Progress(60, 9);
  r.resultCode = 5;
  SendFromEngineThread({{DfuEventNotify, r}, {3, r}, {-1, r}});
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(0, WriteCounter::texts);
  EXPECT_EQ(0, WriteCounter::positions);
  EXPECT_FALSE(Access::OperationFinished(f));
  EXPECT_EQ(0, Access::ResultCode(f));
  Access::Phase(f) = upIdle;
}

TEST_F(ProgressDisplayTest, ProgressWhileIdleLeavesTheStatusLineAlone) {
  TMajorForm& f = *MajorForm;
  f.InfoLabel->SetCaption("as it was");
  WriteCounter::texts = 0;
  SendFromEngineThread({{DfuEventProgress, Progress(10, 9)}});
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ("as it was", WindowText(f.InfoLabel));
  EXPECT_EQ(0, WriteCounter::texts);
}

}  // namespace
