// Shared set-up of the upgrader's end-to-end cases.
#include "UpgraderFixture.h"

#include "AppProcess.h"

namespace e2e {

namespace {

// Keep means the row does not check that control. Yes and No mean enabled or disabled, and for the
// status column shown or hidden.
enum class On { Keep, Yes, No };
// One row of the window's control-state table.
struct Row {
  On refresh, exit, openFile, start, deviceLabel, status;  // status: shown (Yes) / hidden (No)
  int hint;                                                // 0: empty and hidden
};
// Rows are numbered from 1 by callers, and RowMismatch reads kRows[row - 1], so row must be 1 to
// 4.
const Row kRows[] = {
    {On::Yes, On::Yes, On::No, On::No, On::Keep, On::Keep, 30221},
    {On::No, On::Yes, On::Yes, On::No, On::No, On::Keep, 30222},
    {On::No, On::Yes, On::Yes, On::Yes, On::No, On::No, 30223},
    {On::No, On::No, On::No, On::No, On::No, On::Keep, 0},
};

// Adds nothing when the control is not checked or already matches. Otherwise it appends, for
// example, "ExitButton is off/hidden; " when Yes was wanted and the control is off.
void Check(std::string* out, const char* what, On want, bool got) {
  if (want == On::Keep || (want == On::Yes) == got) return;
  *out += std::string(what) + (got ? " is on/shown" : " is off/hidden") + "; ";
}

}  // namespace

std::string RowMismatch(const Upgrader& app, int row) {
  const Row& r = kRows[row - 1];
  std::string out;
  Check(&out, "RefreshUSBConnectionButton", r.refresh, app.Enabled(Ctl::RefreshUSBConnectionButton));
  Check(&out, "ExitButton", r.exit, app.Enabled(Ctl::ExitButton));
  Check(&out, "OpenDfuFileButton", r.openFile, app.Enabled(Ctl::OpenDfuFileButton));
  // The file-name label follows the open-file button's column, so both are on or off together.
  Check(&out, "DFUFileNameLabel", r.openFile, app.Enabled(Ctl::DFUFileNameLabel));
  Check(&out, "StartDFUUpgradeButton", r.start, app.Enabled(Ctl::StartDFUUpgradeButton));
  Check(&out, "DfuDeviceLabel", r.deviceLabel, app.Enabled(Ctl::DfuDeviceLabel));
  // The status column covers the status line, the elapsed line and the progress bar together,
  // checked by visibility rather than enabled state.
  Check(&out, "InfoLabel", r.status, app.Visible(Ctl::InfoLabel));
  Check(&out, "ElapsedLabel", r.status, app.Visible(Ctl::ElapsedLabel));
  Check(&out, "UpgradeProgressBar", r.status, app.Visible(Ctl::UpgradeProgressBar));
  // The hint blinks, so only its text counts while there is one.
  const std::string hint = app.Text(Ctl::HintLabel);
  const std::string wanted = r.hint ? Shown(r.hint) : "";
  if (hint != wanted) out += "hint \"" + hint + "\" instead of \"" + wanted + "\"; ";
  if (!r.hint && app.Visible(Ctl::HintLabel)) out += "HintLabel is shown; ";
  return out;
}

// The check on the code page fails the case early when the session's locale does not match
// KAVI_E2E_LANGUAGE, because every expected text goes through that page. The scenario, engine log
// and hold file paths are all placed in the case's own temporary folder.
void UpgraderTest::SetUp() {
  const std::string missing = MissingDeliverable();
  if (!missing.empty()) GTEST_SKIP() << missing << " is not built in this tree yet";
  const Language lang = SessionLanguage();
  ASSERT_EQ(GetACP(), CodePageOf(lang))
      << "this session is not in the language \"" << LanguageTag(lang)
      << "\": is its locale in LOCPATH?";
  scenario_ = temp_.File(L"scenario.ini");
  engineLog_ = temp_.File(L"engine.log");
  hold_ = temp_.File(L"hold");
}

// For example, engineKeys "PhaseMs=200" come before the default "PhaseMs=600", so the engine runs
// 200 ms phases.
void UpgraderTest::WriteScenario(const std::string& engineKeys, const std::string& extraSections) {
  // The first of two equal keys counts, so the case's own keys go first.
  std::string text = "[Engine]\n" + engineKeys + "\nPhaseMs=600\nProgressEvents=12\nLog=" +
                     AnsiPath(engineLog_) + "\n" + extraSections;
  ASSERT_TRUE(WriteTextFile(scenario_, text));
}

void UpgraderTest::HoldPhases(int passed) {
  ASSERT_TRUE(WriteTextFile(hold_, std::to_string(passed)));
}

// The firmware file is made on the first call only, and later calls in the same case return the
// cached path.
std::wstring UpgraderTest::ValidFirmware() {
  if (firmware_.empty()) {
    std::wstring path = temp_.File(L"VRX_0105.dfu");
    std::string why;
    EXPECT_TRUE(MakeFirmware(path, "Tarn Wick VOLMARIX RX firmware V1.05", false, &why)) << why;
    firmware_ = path;
  }
  return firmware_;
}

// A default scenario is written only when the case has not written one, so keys written before
// Launch stay in force.
void UpgraderTest::Launch() {
  if (GetFileAttributesW(scenario_.c_str()) == INVALID_FILE_ATTRIBUTES) {
    ASSERT_NO_FATAL_FAILURE(WriteScenario());
  }
  std::string why;
  ASSERT_TRUE(app_.Launch(scenario_, &why)) << "KAVIUpgraderMarovia.exe: " << why;
}

void UpgraderTest::ExpectRow(int row) {
  std::string mismatch;
  // The row is polled until no mismatch remains or kWaitMs passes, and mismatch keeps the reason
  // from the last look for the failure message.
  bool ok = uidriver::WaitUntil([&] { return (mismatch = RowMismatch(app_, row)).empty(); }, kWaitMs);
  ASSERT_TRUE(ok) << "control-state row " << row << " does not hold: " << mismatch << "\n"
                  << app_.Dump();
}

void UpgraderTest::ExpectOneTaskbarButton(const char* when) {
  SCOPED_TRACE(when);
  // Exactly one taskbar window is required, it must carry title text 30001, and it must not be the
  // main form itself.
  const std::vector<HWND> buttons = uidriver::TaskbarWindows(app_.Process().Id());
  std::string seen;
  for (HWND w : buttons) seen += "  " + uidriver::ClassOf(w) + " \"" + uidriver::TextOf(w) + "\"\n";
  ASSERT_EQ(buttons.size(), 1u) << "windows with a taskbar button:\n" << seen;
  EXPECT_EQ(uidriver::TextOf(buttons[0]), Shown(30001));
  EXPECT_NE(buttons[0], app_.Window()) << "the main form has a button of its own";
}

}  // namespace e2e
