// The shipped upgrader driven from outside, as its user meets it: start-up
// with and without a device, a whole upgrade, failures, the close guard and
// the settings file. Every text is checked in the session's language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "UpgraderFixture.h"

using namespace e2e;
using uidriver::BoxIcon;
using uidriver::IconName;
using uidriver::MessageBoxInfo;

namespace {

const char kDevice[] = "VOLMARIX RX";
constexpr int kFileNameCombo = 0x47C;  // cmb13: the file name box of the open-file dialog
constexpr int kFileNameEdit = 0x480;   // edt1: the same in the older layout

void ExpectBox(const MessageBoxInfo& box, const std::string& text, int captionId, BoxIcon icon) {
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.caption, Shown(captionId));
  EXPECT_STREQ(IconName(box.icon), IconName(icon));
  EXPECT_EQ(box.buttons.size(), 1u) << "a single OK button";
}

// Rows of a table that only vary the engine's behaviour run in English; the
// other languages take the rows that show their texts.
bool RowRunsHere(bool everyLanguage) { return everyLanguage || SessionLanguage() == kEnglish; }

std::string WithoutLineFeeds(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
  return s;
}

// The lines of the engine's log that start with one of the given words, in order.
std::vector<std::string> LogLines(const std::string& log, const std::vector<std::string>& words) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (const std::string& w : words)
      if (line.compare(0, w.size(), w) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}

// "<text> <n>%" with n in [lo, hi], optionally followed by ", " and a note.
bool IsStatusLine(const std::string& line, int textId, int lo, int hi, const std::string& note = "") {
  const std::string head = Shown(textId) + " ";
  if (line.compare(0, head.size(), head) != 0) return false;
  size_t pos = head.size();
  int n = 0, digits = 0;
  while (pos < line.size() && isdigit(static_cast<unsigned char>(line[pos])) && digits < 4) {
    n = n * 10 + (line[pos++] - '0');
    ++digits;
  }
  if (!digits || n < lo || n > hi) return false;
  return line.substr(pos) == (note.empty() ? "%" : "%, " + note);
}

// The status lines that the progress events in the engine's log make, each
// with the text of the phase that was running when the engine sent it (the
// phase whose start call the log shows last before the event).
std::set<std::string> LinesOfSentProgress(const std::string& log) {
  const struct {
    const char* start;
    int textId;
  } phases[] = {{"StartReconfigure", 30201}, {"StartDownload", 30202}, {"StartManifest", 30203}};
  std::set<std::string> out;
  int textId = 0;
  for (const std::string& line : LogLines(log, {"Start", "OnProgress "})) {
    for (const auto& p : phases)
      if (line.compare(0, strlen(p.start), p.start) == 0) textId = p.textId;
    int percent = 0, operation = 0;
    if (textId && sscanf(line.c_str(), "OnProgress %d %d", &percent, &operation) == 2)
      out.insert(Shown(textId) + " " + std::to_string(percent) + "%" +
                 (operation == 10 ? ", " + Shown(30213) : ""));
  }
  return out;
}

// The seconds that an elapsed line "<Elapsed>: m:ss" shows (any number of
// minutes, written without leading zeros; seconds 00 to 59); -1 when the
// line has another form.
long ElapsedSeconds(const std::string& line) {
  const std::string head = Shown(30234) + ": ";
  if (line.compare(0, head.size(), head) != 0) return -1;
  const std::string time = line.substr(head.size());
  const size_t colon = time.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 6 || time.size() != colon + 3) return -1;
  if (colon > 1 && time[0] == '0') return -1;
  for (size_t i = 0; i < time.size(); ++i)
    if (i != colon && !isdigit(static_cast<unsigned char>(time[i]))) return -1;
  const long minutes = std::stol(time.substr(0, colon)), seconds = std::stol(time.substr(colon + 1));
  return seconds < 60 ? minutes * 60 + seconds : -1;
}

// The system's open-file dialog: puts the path in its file name box (for
// IDOK) and gives the command; false when the dialog does not appear or stays.
bool ChooseInDialog(DWORD pid, const std::string& path, int command) {
  HWND dlg = nullptr;
  if (!uidriver::WaitUntil([&] { return (dlg = uidriver::FindMessageBox(pid)) != nullptr; }, kWaitMs))
    return false;
  if (command == IDOK) {
    HWND box = uidriver::FindDescendant(dlg, kFileNameCombo);
    if (!box) box = uidriver::FindDescendant(dlg, kFileNameEdit);
    if (!box || !uidriver::SetText(box, path)) return false;
  }
  PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
  return uidriver::WaitUntil([&] { return !IsWindow(dlg) || !IsWindowVisible(dlg); }, kWaitMs);
}

}  // namespace

TEST_F(UpgraderTest, FirstStartWithoutDeviceWarnsAndShowsRowOne) {
  settings_.Remove();
  ASSERT_NO_FATAL_FAILURE(WriteScenario("DeviceCount=0"));
  ASSERT_NO_FATAL_FAILURE(Launch());
  MessageBoxInfo box;
  ASSERT_TRUE(app_.WaitBox(&box)) << "no warning at start-up\n" << app_.Dump();
  ExpectBox(box, Shown(30206), 30204, BoxIcon::Warning);
  EXPECT_EQ(box.owner, app_.Window());
  // Captions in the session's language; the taskbar button's text lacks the version.
  EXPECT_EQ(uidriver::TextOf(app_.Window()), Shown(30001) + ", V1.05");
  ExpectOneTaskbarButton("with the warning open");
  EXPECT_EQ(app_.Text(Ctl::RefreshUSBConnectionButton), Shown(30101));
  EXPECT_EQ(app_.Text(Ctl::OpenDfuFileButton), Shown(30102));
  EXPECT_EQ(app_.Text(Ctl::StartDFUUpgradeButton), Shown(30103));
  EXPECT_EQ(app_.Text(Ctl::ExitButton), Shown(30104));
  app_.Screenshot("no-device", {box.hwnd});

  ASSERT_NO_FATAL_FAILURE(ExpectRow(1));
  for (Ctl c : {Ctl::DfuDeviceLabel, Ctl::ConfigInfoLabel, Ctl::BdAddrInfoLabel, Ctl::DFUFileNameLabel})
    EXPECT_EQ(app_.Text(c), "") << NameOf(c);
  for (Ctl c : {Ctl::InfoLabel, Ctl::ElapsedLabel, Ctl::UpgradeProgressBar})
    EXPECT_FALSE(app_.Visible(c)) << NameOf(c);
  ASSERT_TRUE(app_.Answer(box));
  EXPECT_FALSE(app_.BoxWithin(500)) << "the start-up warning came twice";
  ASSERT_NO_FATAL_FAILURE(ExpectRow(1));
  ExpectOneTaskbarButton("with the warning answered");

  // The device is plugged in: a refresh finds it and asks for a file.
  ASSERT_NO_FATAL_FAILURE(WriteScenario());
  ASSERT_TRUE(app_.Press(Ctl::RefreshUSBConnectionButton));
  ASSERT_NO_FATAL_FAILURE(ExpectRow(2));
  EXPECT_EQ(app_.Text(Ctl::DfuDeviceLabel), kDevice);
  EXPECT_FALSE(app_.BoxWithin(300));
}

TEST_F(UpgraderTest, RememberedValidFileEnablesStartAfterStartupRefresh) {
  const std::wstring firmware = ValidFirmware();
  ASSERT_TRUE(settings_.Remember(AnsiPath(firmware)));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectRow(3));
  EXPECT_EQ(WithoutLineFeeds(app_.Text(Ctl::DFUFileNameLabel)), uidriver::Narrow(firmware));
  EXPECT_EQ(app_.Text(Ctl::DfuDeviceLabel), kDevice);
  EXPECT_FALSE(app_.BoxWithin(500)) << "a message at start-up\n" << app_.Dump();
  const std::string log = EngineLog();
  EXPECT_EQ(LogLines(log, {"GetUSBDeviceNames", "IsDFUFileValid"}),
            (std::vector<std::string>{"GetUSBDeviceNames 1", "IsDFUFileValid " + AnsiPath(firmware)}))
      << log;
}

TEST_F(UpgraderTest, WholeUpgradeSucceeds) {
  const std::wstring firmware = ValidFirmware();
  ASSERT_TRUE(settings_.Remember(AnsiPath(firmware)));
  // Each phase is held at 50 % and at 95 % until the window has shown that
  // line, so that a busy machine can hurry past none of the lines looked for.
  ASSERT_NO_FATAL_FAILURE(HoldPhases());
  ASSERT_NO_FATAL_FAILURE(
      WriteScenario(HoldKeys() + "HoldAt=50,95\nPhaseMs=300\nProgressEvents=20\nLogProgress=1"));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectRow(3));
  app_.Screenshot("start");

  // The program's clock starts after this tick: no elapsed line it shows
  // may count more whole seconds than have passed since.
  const DWORD pressed = GetTickCount();
  ASSERT_TRUE(app_.Press(Ctl::StartDFUUpgradeButton));
  // Watch the window until the outcome box appears, keeping what it showed:
  // the elapsed line each time it changed, with the tick after its reading.
  std::set<std::string> lines;
  struct Reading {
    std::string text;
    DWORD after;
  };
  std::vector<Reading> elapsed;
  std::set<int> positions;
  // Row 4 must hold from the moment it is first seen until the outcome box:
  // the status line is shown a moment before the buttons are switched off.
  std::string row4Broken;
  bool running = false, row4Seen = false;
  std::string line;  // the status line at the last look
  auto look = [&] {
    line = "";
    if (!app_.Visible(Ctl::InfoLabel)) return;
    running = true;
    line = app_.Text(Ctl::InfoLabel);
    lines.insert(line);
    positions.insert(app_.ProgressPosition());
    if (app_.Visible(Ctl::ElapsedLabel)) {
      const std::string text = app_.Text(Ctl::ElapsedLabel);
      if (elapsed.empty() || elapsed.back().text != text) elapsed.push_back({text, GetTickCount()});
    }
    const std::string mismatch = RowMismatch(app_, 4);
    if (mismatch.empty())
      row4Seen = true;
    else if (row4Seen && row4Broken.empty())
      row4Broken = mismatch;
  };
  auto boxShown = [&] { return uidriver::FindMessageBox(app_.Process().Id()) != nullptr; };
  // The hold points in the order the engine reaches them: the line each one
  // leaves on the window stays there until the next is let go.
  struct Point {
    int textId, percent;
    bool note;
  } const points[] = {{30201, 50, false}, {30201, 95, false}, {30202, 50, false},
                      {30202, 95, true},  {30203, 50, false}, {30203, 95, false}};
  // The upgrade lasts at least from the first hold point seen (the program's
  // clock ran by then) to the last one's release (its end comes after):
  // the first one is kept for two seconds, so that this counts.
  const DWORD kFirstHoldMs = 2000;
  DWORD firstSeen = 0, lastReleased = 0;
  int passed = 0;
  for (const Point& p : points) {
    const std::string held =
        Shown(p.textId) + " " + std::to_string(p.percent) + "%" + (p.note ? ", " + Shown(30213) : "");
    const bool shown = uidriver::WaitUntil(
        [&] {
          if (boxShown()) return true;
          look();
          return line == held;
        },
        kWaitMs);
    ASSERT_TRUE(shown && !boxShown()) << "hold point " << passed + 1 << ": the status line is \"" << line
                                      << "\", not \"" << held << "\"\n"
                                      << app_.Dump();
    if (passed == 0) {
      firstSeen = GetTickCount();
      uidriver::WaitUntil(
          [&] {
            look();
            return GetTickCount() - firstSeen >= kFirstHoldMs;
          },
          kFirstHoldMs);
    }
    if (p.textId == 30202 && !p.note) app_.Screenshot("mid-upgrade");
    lastReleased = GetTickCount();
    ASSERT_NO_FATAL_FAILURE(HoldPhases(++passed));
  }
  const bool boxed = uidriver::WaitUntil(
      [&] {
        if (boxShown()) return true;
        look();
        return false;
      },
      kWaitMs);
  ASSERT_TRUE(boxed) << "no outcome after the last hold point\n" << app_.Dump();
  const std::string finalElapsed = app_.Text(Ctl::ElapsedLabel);
  const DWORD boxSeen = GetTickCount();
  MessageBoxInfo box;
  ASSERT_TRUE(app_.WaitBox(&box));
  app_.Screenshot("success", {box.hwnd});
  ExpectBox(box, Shown(30211), 30204, BoxIcon::Information);
  // Behind the box the final state stays.
  EXPECT_EQ(app_.Text(Ctl::InfoLabel), Shown(30203) + " 100%");
  EXPECT_TRUE(app_.Visible(Ctl::InfoLabel));
  EXPECT_EQ(app_.ProgressPosition(), 100);
  EXPECT_EQ(app_.Text(Ctl::ElapsedLabel), finalElapsed) << "the elapsed line changed behind the box";

  // The final elapsed time, however long a busy machine made the upgrade:
  // no more whole seconds than the test saw pass from the press to the box,
  // no fewer than it held the upgrade for.
  const long finalSeconds = ElapsedSeconds(finalElapsed);
  const long mostSeconds = long((boxSeen - pressed) / 1000);
  const long leastSeconds = long((lastReleased - firstSeen) / 1000);
  EXPECT_TRUE(finalSeconds >= leastSeconds && finalSeconds <= mostSeconds)
      << "final elapsed line \"" << finalElapsed << "\": " << finalSeconds << " s, expected " << leastSeconds
      << " to " << mostSeconds << " s (-1: not \"" << Shown(30234) << ": m:ss\")";

  EXPECT_TRUE(running) << "the status line was never shown";
  EXPECT_TRUE(row4Seen) << "the buttons were never all off during the upgrade";
  EXPECT_EQ(row4Broken, "") << "while a phase ran";
  std::string seen;
  for (const std::string& l : lines) seen += "  \"" + l + "\"\n";
  struct Want {
    const char* what;
    int textId, lo, hi;
    bool note;
  } const wants[] = {
      {"reconfigure progress", 30201, 1, 100, false},
      {"download progress", 30202, 1, 90, false},
      {"download verify with its note", 30202, 91, 100, true},
      {"manifest progress", 30203, 1, 99, false},
  };
  for (const Want& w : wants) {
    bool found = false;
    for (const std::string& l : lines)
      found |= IsStatusLine(l, w.textId, w.lo, w.hi, w.note ? Shown(30213) : "");
    EXPECT_TRUE(found) << "no status line for " << w.what << " among:\n" << seen;
  }
  // Every line shown is the phase's own text alone, or a progress event that
  // the engine sent while that phase ran, with that phase's text: a late
  // event of one phase under the next one's text is none of these.
  const std::set<std::string> sent = LinesOfSentProgress(EngineLog());
  for (const std::string& l : lines) {
    const bool bare = l == Shown(30201) || l == Shown(30202) || l == Shown(30203);
    EXPECT_TRUE(bare || sent.count(l)) << "status line \"" << l
                                       << "\" is no event that the engine sent in that phase";
  }
  bool between = false;
  for (int p : positions) between |= p > 0 && p < 100;
  EXPECT_TRUE(between) << "the progress bar never stood between 0 and 100";
  // Each elapsed line while the upgrade ran: empty before the first tick,
  // then well formed, never going back, never ahead of the test's clock.
  long before = 0;
  bool ticked = false;
  for (const Reading& e : elapsed) {
    if (e.text.empty() && !ticked) continue;
    ticked = true;
    const long seconds = ElapsedSeconds(e.text);
    const long most = long((e.after - pressed) / 1000);
    EXPECT_TRUE(seconds >= before && seconds <= most)
        << "elapsed line \"" << e.text << "\": " << seconds << " s, expected " << before << " to " << most
        << " s (-1: not \"" << Shown(30234) << ": m:ss\")";
    before = std::max(before, seconds);
  }
  EXPECT_GE(finalSeconds, before) << "the final elapsed line is behind one shown before it";

  ASSERT_TRUE(app_.Answer(box));
  ASSERT_NO_FATAL_FAILURE(ExpectRow(3));
  EXPECT_FALSE(app_.BoxWithin(300)) << "a message after the upgrade";
  const std::string path = AnsiPath(firmware);
  EXPECT_EQ(LogLines(EngineLog(), {"CreateUSB", "StartReconfigure", "StartDownload", "StartManifest"}),
            (std::vector<std::string>{std::string("CreateUSB ") + kDevice, "StartReconfigure 0 1 " + path,
                                      "StartDownload " + path, "StartManifest"}))
      << EngineLog();
}

TEST_F(UpgraderTest, FailedPhaseIsReportedWithItsCodesByName) {
  struct Row {
    const char* phaseKey;
    const char* plan;
    const char *result, *operation, *subOperation;
    bool everyLanguage;
  } const rows[] = {
      {"Reconfigure", "Fail 35 1 6", "fail_usb_open", "reconfigure_connect", "transport_usb_open", false},
      {"Download", "Fail 1 9 0", "aborted", "download_progress", "no_sub_operation", true},
      {"Manifest", "Fail 117 13 9", "fail_btw_status_long", "manifest_fail", "download_processing", false},
  };
  size_t upgrades = 0;
  ASSERT_TRUE(settings_.Remember(AnsiPath(ValidFirmware())));
  ASSERT_NO_FATAL_FAILURE(WriteScenario("PhaseMs=200"));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectRow(3));
  for (const Row& row : rows) {
    if (!RowRunsHere(row.everyLanguage)) continue;
    SCOPED_TRACE(std::string(row.phaseKey) + "=" + row.plan);
    ++upgrades;
    ASSERT_NO_FATAL_FAILURE(WriteScenario("PhaseMs=200\n" + std::string(row.phaseKey) + "=" + row.plan));
    ASSERT_TRUE(app_.Press(Ctl::StartDFUUpgradeButton)) << app_.Dump();
    MessageBoxInfo box;
    ASSERT_TRUE(app_.WaitBox(&box)) << app_.Dump();
    ExpectBox(box, FailureText(row.result, row.operation, row.subOperation), 30205, BoxIcon::Error);
    EXPECT_TRUE(app_.Visible(Ctl::InfoLabel)) << "the status line is gone behind the box";
    ASSERT_TRUE(app_.Answer(box));
    ASSERT_NO_FATAL_FAILURE(ExpectRow(3));
  }
  // Every upgrade opens the device anew; the callback is registered once.
  const std::string log = EngineLog();
  EXPECT_EQ(LogLines(log, {"CreateUSB"}).size(), upgrades) << log;
}

TEST_F(UpgraderTest, PhaseThatDoesNotBeginIsReported) {
  struct Row {
    const char* keys;
    bool statusShown;   // the status line stays behind the message
    int statusTextId;   // its text then
    bool everyLanguage;
  } const rows[] = {
      {"OpenOK=0", false, 0, false},
      {"Reconfigure=Refuse", true, 30201, false},
      {"Download=Refuse", true, 30202, true},
      {"Manifest=Refuse", true, 30203, false},
  };
  ASSERT_TRUE(settings_.Remember(AnsiPath(ValidFirmware())));
  ASSERT_NO_FATAL_FAILURE(WriteScenario("PhaseMs=200"));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectRow(3));
  for (const Row& row : rows) {
    if (!RowRunsHere(row.everyLanguage)) continue;
    SCOPED_TRACE(row.keys);
    ASSERT_NO_FATAL_FAILURE(WriteScenario("PhaseMs=200\n" + std::string(row.keys)));
    ASSERT_TRUE(app_.Press(Ctl::StartDFUUpgradeButton)) << app_.Dump();
    MessageBoxInfo box;
    ASSERT_TRUE(app_.WaitBox(&box)) << app_.Dump();
    ExpectBox(box, Shown(30208), 30205, BoxIcon::Error);
    EXPECT_EQ(app_.Visible(Ctl::InfoLabel), row.statusShown) << app_.Dump();
    if (row.statusShown) {
      EXPECT_EQ(app_.Text(Ctl::InfoLabel), Shown(row.statusTextId));
    }
    ASSERT_TRUE(app_.Answer(box));
    ASSERT_NO_FATAL_FAILURE(ExpectRow(3));
  }
}

TEST_F(UpgraderTest, CloseIsRefusedWhileAPhaseRunsThenAllowed) {
  const std::string path = AnsiPath(ValidFirmware());
  ASSERT_TRUE(settings_.Remember(path));
  // The first phase is held until the close has been tried.
  ASSERT_NO_FATAL_FAILURE(HoldPhases());
  ASSERT_NO_FATAL_FAILURE(WriteScenario(HoldKeys() + "PhaseMs=200"));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectRow(3));
  ASSERT_TRUE(app_.Press(Ctl::StartDFUUpgradeButton));
  ASSERT_NO_FATAL_FAILURE(ExpectRow(4));
  EXPECT_FALSE(app_.Press(Ctl::ExitButton)) << "Exit is pressable during a phase";

  settings_.Remove();
  app_.RequestClose();
  MessageBoxInfo box;
  ASSERT_TRUE(app_.WaitBox(&box)) << app_.Dump();
  ExpectBox(box, Shown(30212), 30204, BoxIcon::Warning);
  ASSERT_TRUE(app_.Answer(box));
  EXPECT_TRUE(app_.Running());
  EXPECT_TRUE(IsWindowVisible(app_.Window()));
  EXPECT_FALSE(settings_.Exists()) << "settings written by a refused close";
  ReleasePhases();
  ASSERT_TRUE(app_.WaitBox(&box)) << app_.Dump();
  ExpectBox(box, Shown(30211), 30204, BoxIcon::Information);
  ASSERT_TRUE(app_.Answer(box));
  ASSERT_NO_FATAL_FAILURE(ExpectRow(3));

  app_.RequestClose();
  ASSERT_TRUE(app_.WaitExit()) << "the idle window did not close\n" << app_.Dump();
  EXPECT_EQ(app_.Process().ExitCode(), 0u);
  std::string value;
  ASSERT_TRUE(settings_.Read(&value)) << "no settings written at close";
  EXPECT_EQ(value, path);
}

TEST_F(UpgraderTest, SettingsFileCarriesTheFileToTheNextRun) {
  const std::wstring firmware = ValidFirmware();
  ASSERT_TRUE(settings_.Remember(AnsiPath(firmware)));
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectRow(3));
  // Read at start-up, written again at close: take it away in between.
  settings_.Remove();
  ASSERT_TRUE(app_.Press(Ctl::ExitButton));
  ASSERT_TRUE(app_.WaitExit()) << app_.Dump();
  std::string value;
  ASSERT_TRUE(settings_.Read(&value)) << "no settings written at close";
  EXPECT_EQ(value, uidriver::Narrow(firmware));
  const std::string text = ReadTextFile(settings_.Path());
  EXPECT_NE(text.find("[Setting]"), std::string::npos) << text;

  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectRow(3));
  EXPECT_EQ(WithoutLineFeeds(app_.Text(Ctl::DFUFileNameLabel)), uidriver::Narrow(firmware));
  EXPECT_FALSE(app_.BoxWithin(300));
}

TEST_F(UpgraderTest, RejectedRememberedFileIsDroppedAtStartup) {
  struct Row {
    const char* name;
    const char* description;  // nullptr: no file at all
    bool badCrc;
    int messageId;
    bool everyLanguage;
  } const rows[] = {
      {"bad CRC", "Tarn Wick VOLMARIX RX firmware V1.05", true, 30207, true},
      {"missing file", nullptr, false, 30207, false},
      {"other maker", "Other Maker RX firmware V1.05", false, 30210, true},
  };
  for (const Row& row : rows) {
    if (!RowRunsHere(row.everyLanguage)) continue;
    SCOPED_TRACE(row.name);
    const std::wstring path = temp_.File(uidriver::Widen(std::string("rejected_") + row.name + ".dfu"));
    if (row.description) {
      std::string why;
      ASSERT_TRUE(MakeFirmware(path, row.description, row.badCrc, &why)) << why;
    }
    ASSERT_TRUE(settings_.Remember(AnsiPath(path)));
    ASSERT_NO_FATAL_FAILURE(Launch());
    MessageBoxInfo box;
    ASSERT_TRUE(app_.WaitBox(&box)) << app_.Dump();
    ExpectBox(box, Shown(row.messageId), 30205, BoxIcon::Error);
    // The start-up refresh found the device before the file was tested.
    EXPECT_EQ(app_.Text(Ctl::DfuDeviceLabel), kDevice);
    ASSERT_TRUE(app_.Answer(box));
    ASSERT_NO_FATAL_FAILURE(ExpectRow(2));
    EXPECT_EQ(app_.Text(Ctl::DFUFileNameLabel), "");
    ASSERT_TRUE(app_.Press(Ctl::ExitButton));
    ASSERT_TRUE(app_.WaitExit()) << app_.Dump();
    std::string value = "?";
    ASSERT_TRUE(settings_.Read(&value)) << "no settings written at close";
    EXPECT_EQ(value, "") << "the rejected path was kept";

    // The next start has nothing to test and says nothing.
    if (!RowRunsHere(false)) continue;
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(ExpectRow(2));
    EXPECT_FALSE(app_.BoxWithin(500)) << app_.Dump();
    app_.Process().Kill();
  }
}

TEST_F(UpgraderTest, FileChosenInTheDialogIsCheckedShownAndRemembered) {
  settings_.Remove();
  const std::wstring firmware = ValidFirmware();
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(ExpectRow(2));

  // Cancel changes nothing.
  ASSERT_TRUE(app_.Press(Ctl::OpenDfuFileButton));
  ASSERT_TRUE(ChooseInDialog(app_.Process().Id(), "", IDCANCEL)) << "the file dialog did not go";
  EXPECT_FALSE(app_.BoxWithin(300));
  ASSERT_NO_FATAL_FAILURE(ExpectRow(2));

  ASSERT_TRUE(app_.Press(Ctl::OpenDfuFileButton));
  ASSERT_TRUE(ChooseInDialog(app_.Process().Id(), uidriver::Narrow(firmware), IDOK))
      << "the file dialog did not take the file";
  ASSERT_NO_FATAL_FAILURE(ExpectRow(3));
  EXPECT_EQ(WithoutLineFeeds(app_.Text(Ctl::DFUFileNameLabel)), uidriver::Narrow(firmware));
  EXPECT_FALSE(app_.BoxWithin(300)) << app_.Dump();

  ASSERT_TRUE(app_.Press(Ctl::ExitButton));
  ASSERT_TRUE(app_.WaitExit()) << app_.Dump();
  std::string value;
  ASSERT_TRUE(settings_.Read(&value)) << "no settings written at close";
  EXPECT_EQ(value, uidriver::Narrow(firmware));
}
