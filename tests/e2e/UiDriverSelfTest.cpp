// The UI driver's own test: it drives a small window program of ours, so a
// fault in the driver shows here and not as a puzzling failure of the real
// program's tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "AppProcess.h"
#include "MessageBoxes.h"
#include "ScreenImage.h"
#include "UnmanagedWindows.h"
#include "WindowQuery.h"

using namespace uidriver;

namespace {

class StandinTest : public ::testing::Test {
 protected:
  void Launch(const EnvChanges& env = {}) {
    ASSERT_TRUE(app_.Start(OwnFolder() + L"uidriver_standin.exe", env)) << app_.Error();
    // As long as a start may take, but not for a program that has ended.
    WaitUntil([&] { return !app_.Running() || (main_ = WaitMainWindow(app_.Id(), 0)) != nullptr; },
              kWaitMs);
    ASSERT_NE(main_, nullptr) << "the stand-in's window did not appear";
  }
  // The button is looked up by exact caption among the Button children, and a missing button
  // records a non-fatal failure and returns nullptr.
  HWND ButtonNamed(const char* caption) {
    for (const Control& c : ChildrenOfClass(main_, "Button"))
      if (c.text == caption) return c.hwnd;
    ADD_FAILURE() << "no button \"" << caption << "\"";
    return nullptr;
  }
  // This relies on the "clicks: N" label being the first Static child, as the creation-order test
  // expects.
  std::string Clicks() { return ChildrenOfClass(main_, "Static")[0].text; }

  UnmanagedWindows unmanaged_{{L"uidriver_standin.exe"}};
  AppProcess app_;  // killed when the case ends, however it ends
  HWND main_ = nullptr;
};

TEST_F(StandinTest, ListsControlsInCreationOrderWithTheirStates) {
  Launch();
  EXPECT_EQ(TextOf(main_), "UI driver stand-in");
  // A nullptr text means that child's text is not checked, only its class and states.
  struct Row {
    const char* cls;
    const char* text;
    bool enabled, visible;
  } const expected[] = {
      {"Button", "Error box", true, true},   {"Button", "Warning box", true, true},
      {"Button", "Info box", true, true},    {"Button", "Plain box", true, true},
      {"Button", "Never", false, true},      {"Button", "Busy", true, true},
      {"Static", "clicks: 0", true, true},   {"Static", nullptr, true, true},
      {"Static", nullptr, true, true},       {"Static", "hidden label", true, false},
      {"msctls_progress32", "", true, true},
  };
  std::vector<Control> got = Children(main_);
  ASSERT_EQ(got.size(), std::size(expected));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("child " + std::to_string(i) + " (" + got[i].className + " \"" + got[i].text + "\")");
    // Window class names are compared without case.
    EXPECT_STRCASEEQ(got[i].className.c_str(), expected[i].cls);
    if (expected[i].text) {
      EXPECT_EQ(got[i].text, expected[i].text);
    }
    EXPECT_EQ(got[i].enabled, expected[i].enabled);
    EXPECT_EQ(got[i].visible, expected[i].visible);
  }
  EXPECT_EQ(ProgressPosition(got.back().hwnd), 42);
}

TEST_F(StandinTest, ReadsAndAnswersEachKindOfMessageBox) {
  Launch();
  struct Row {
    const char* button;
    const char* caption;
    const char* text;
    BoxIcon icon;
  } const rows[] = {
      {"Error box", "ERROR", "Something failed.", BoxIcon::Error},
      {"Warning box", "NOTE", "Look out,\n\ntwice.", BoxIcon::Warning},
      {"Info box", "NOTE", "All done.", BoxIcon::Information},
      {"Plain box", "PLAIN", "Plain words.", BoxIcon::None},
  };
  int clicks = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.button);
    ASSERT_TRUE(Click(ButtonNamed(row.button)));
    MessageBoxInfo box;
    ASSERT_TRUE(WaitMessageBox(app_.Id(), kWaitMs, &box)) << "no box appeared";
    EXPECT_EQ(box.owner, main_);
    EXPECT_EQ(box.caption, row.caption);
    EXPECT_EQ(box.text, row.text);
    EXPECT_STREQ(IconName(box.icon), IconName(row.icon));
    EXPECT_EQ(box.buttons, std::vector<std::string>{"OK"});
    ASSERT_TRUE(AnswerMessageBox(box.hwnd, IDOK, kWaitMs)) << "the box stayed";
    // Once the box is answered, no message box of the process may remain.
    EXPECT_EQ(FindMessageBox(app_.Id()), nullptr);
    EXPECT_EQ(Clicks(), "clicks: " + std::to_string(++clicks));
  }
}

TEST_F(StandinTest, DisabledButtonCannotBeClicked) {
  Launch();
  // Click reports false for a disabled button. The later check that the count is exactly 1 shows
  // the press on Never did not count.
  EXPECT_FALSE(Click(ButtonNamed("Never")));
  ASSERT_TRUE(Click(ButtonNamed("Busy")));
  ASSERT_TRUE(WaitUntil([&] { return Clicks() == "clicks: 1"; }, kWaitMs)) << Clicks();
}

// A Wine process takes its locale from the session it starts in, not from
// the environment block it is given, so the tests of each language run
// wholly in that language's environment (see CMakeLists.txt); the program
// started here must show its 8-bit texts in the same code page.
TEST_F(StandinTest, ChildShowsTextInTheSessionCodePage) {
  const UINT cp = GetACP();
  struct Row {
    const char* language;
    UINT codePage;
  } const rows[] = {{"ja", 932}, {"zh", 950}, {"en", 1252}};
  // "en" stays when the variable is missing, matching SessionLanguage.
  char wanted[8] = "en";
  GetEnvironmentVariableA("KAVI_E2E_LANGUAGE", wanted, sizeof wanted);
  // Only the row of the requested language asserts, and an unknown tag checks nothing here.
  for (const Row& row : rows) {
    if (strcmp(wanted, row.language) == 0) {
      ASSERT_EQ(cp, row.codePage) << "this session is not in the language \"" << wanted
                                  << "\": is its locale in LOCPATH?";
    }
  }
  Launch();
  std::vector<Control> labels = ChildrenOfClass(main_, "Static");
  ASSERT_GE(labels.size(), 3u);
  // The second Static reports the child's own code page and must equal this test process's page.
  // The third shows a fixed text after its trip through that page.
  EXPECT_EQ(labels[1].text, "code page " + std::to_string(cp));
  EXPECT_EQ(labels[2].text, ThroughCodePage("\u7D42\u4E86", cp));
}

TEST(TextConversion, RoundTripThroughACodePageKeepsOnlyWhatItHolds) {
  EXPECT_EQ(ThroughCodePage("\u7D42\u4E86", 932), "\u7D42\u4E86");
  EXPECT_EQ(ThroughCodePage("\u7D42\u4E86", 1252), "??");
  EXPECT_EQ(ThroughCodePage("caf\u00E9", 1252), "caf\u00E9");
  EXPECT_EQ(Narrow(Widen("\u96E2\u958B")), "\u96E2\u958B");
}

TEST_F(StandinTest, CloseIsRefusedWhileBusyThenAllowed) {
  Launch();
  ASSERT_TRUE(Click(ButtonNamed("Busy")));
  ASSERT_TRUE(WaitUntil([&] { return Clicks() == "clicks: 1"; }, kWaitMs));
  RequestClose(main_);
  MessageBoxInfo box;
  ASSERT_TRUE(WaitMessageBox(app_.Id(), kWaitMs, &box));
  EXPECT_EQ(box.text, "Busy, not now.");
  EXPECT_STREQ(IconName(box.icon), "warning");
  ASSERT_TRUE(AnswerMessageBox(box.hwnd, IDOK, kWaitMs));
  EXPECT_TRUE(IsWindow(main_));
  EXPECT_TRUE(app_.Running());

  ASSERT_TRUE(Click(ButtonNamed("Busy")));
  ASSERT_TRUE(WaitUntil([&] { return Clicks() == "clicks: 2"; }, kWaitMs));
  RequestClose(main_);
  ASSERT_TRUE(app_.WaitExit(kWaitMs)) << "the window did not close";
  EXPECT_EQ(app_.ExitCode(), 7u);
}

TEST_F(StandinTest, KillEndsAProgramThatShowsAModalBox) {
  Launch();
  ASSERT_TRUE(Click(ButtonNamed("Info box")));
  MessageBoxInfo box;
  ASSERT_TRUE(WaitMessageBox(app_.Id(), kWaitMs, &box));
  // A handle of this test's own, with SYNCHRONIZE only, is taken before the kill, so the wait does
  // not rely on app_'s handle after Kill.
  HANDLE process = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), app_.Handle(), GetCurrentProcess(), &process,
                              SYNCHRONIZE, FALSE, 0));
  app_.Kill();
  EXPECT_EQ(WaitForSingleObject(process, kWaitMs), WAIT_OBJECT_0);
  CloseHandle(process);
}

TEST_F(StandinTest, ScreenshotHoldsTheWindowAndIsAValidPng) {
  Launch();
  RECT r;
  GetWindowRect(main_, &r);
  // The window face is the button-face colour; a blank or black capture is
  // not. The stand-in's painting reaches the screen when its process gets
  // to it: a busy machine may need more than one capture.
  const uint32_t face = GetSysColor(COLOR_BTNFACE);
  // GetSysColor returns a COLORREF, 0x00BBGGRR, and the captured pixels are compared as 0xRRGGBB,
  // so red and blue swap: 0x00C08040 becomes 0x4080C0.
  const uint32_t faceRgb = ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF);
  Image img;
  size_t faceCount = 0;
  // The capture is retried until more than a third of its pixels are face colour, or kWaitMs
  // passes. The assertions after it then judge the last capture.
  WaitUntil(
      [&] {
        img = CaptureWindow(main_);
        faceCount = 0;
        for (uint32_t px : img.pixels) faceCount += px == faceRgb;
        return faceCount > img.pixels.size() / 3;
      },
      kWaitMs);
  ASSERT_EQ(img.width, r.right - r.left);
  ASSERT_EQ(img.height, r.bottom - r.top);
  EXPECT_GT(faceCount, img.pixels.size() / 3) << "face colour " << std::hex << faceRgb;

  // The process id in the file name keeps parallel runs from sharing one PNG file.
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring path = std::wstring(tmp) + L"uidriver_selftest_" +
                      std::to_wstring(GetCurrentProcessId()) + L".png";
  ASSERT_TRUE(WritePng(path, img));
  FILE* f = _wfopen(path.c_str(), L"rb");
  ASSERT_NE(f, nullptr);
  unsigned char head[16] = {};
  size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  DeleteFileW(path.c_str());
  ASSERT_EQ(n, sizeof head);
  // The first 16 bytes must be the PNG signature followed by the length and type of the IHDR
  // chunk, which the PNG format puts first.
  EXPECT_EQ(0, memcmp(head, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
}

}  // namespace
