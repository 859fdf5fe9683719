// Choosing and validating the firmware file: the engine's verdict, the
// maker words in the description, the messages and the state afterwards.
#include <thread>

#include "ResourceIds.h"
#include "WindowFixture.h"

namespace {

// The scratch folder holds the firmware files that each test writes.
class FirmwareFileTest : public WindowTest {
 protected:
  // Picks path in the open dialog (through the layer's seam) and clicks OK.
  void Choose(const std::string& path) {
    // The dialog seam: it puts path into FileName and returns true, which stands for OK.
    dialogAnswer = [path](TOpenDialog& d) {
      d.FileName = path;
      return true;
    };
    Click(MajorForm->OpenDfuFileButton);
  }
  void EnableFileChoice() {
    // A device makes the select-file button usable (row 2 of the control table).
    Access::DevicePresent(*MajorForm) = true;
    Access::UpdateControls(*MajorForm);
  }
  ScratchFolder scratch;
};

}  // namespace

// The maker words are matched without regard to case, as one word or with exactly one blank, even
// inside a longer word. Two blanks or a hyphen do not match. An engine rejection wins over a maker
// match.
TEST_F(FirmwareFileTest, DescriptionsAgainstTheVerdictAndTheMessage) {
  StartWindow();
  EnableFileChoice();
  struct Case {
    const char* name;
    bool engineValid;
    std::string description;
    int message;  // 0: accepted
  };
  const Case cases[] = {
      {"upper case, one word", true, "TARNWICK VRX firmware", 0},
      {"upper case, two words", true, "TARN WICK VRX firmware", 0},
      {"lower case", true, "tarnwick vrx firmware", 0},
      {"mixed case", true, "Tarn Wick VOLMARIX RX firmware V1.05", 0},
      {"inside a longer word", true, "xxTARNWICKyy", 0},
      {"two blanks", true, "Tarn  Wick firmware", IDS_NOT_MAKER_FILE},
      {"hyphen", true, "Tarn-Wick firmware", IDS_NOT_MAKER_FILE},
      {"other maker", true, "Acme Bluetooth firmware", IDS_NOT_MAKER_FILE},
      {"empty", true, "", IDS_NOT_MAKER_FILE},
      {"over-long, maker first", true, "Tarn Wick " + std::string(400, 'x'), 0},
      {"over-long, no maker", true, std::string(400, 'y'), IDS_NOT_MAKER_FILE},
      // The bridge hands back at most 255 bytes of it.
      {"over-long, maker beyond 255 bytes", true, std::string(300, 'z') + " Tarn Wick", IDS_NOT_MAKER_FILE},
      {"bytes outside ASCII", true, "\x83\x74\x83\x40\x81\x5B tarnwick \xe9\xff", 0},
      {"engine rejects, maker named", false, "Tarn Wick VOLMARIX RX firmware", IDS_INVALID_FILE},
      {"engine rejects, no maker", false, "Acme", IDS_INVALID_FILE},
  };
  // n gives each case its own file name.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.File("case" + std::to_string(n++) + ".dfu");
    WriteFirmware(path, c.engineValid, c.description);
    boxes.clear();
    Choose(path);
    if (c.message == 0) {
      // The streamed message is only built when the check fails, that is when boxes is not empty,
      // so front() is never called on an empty vector.
      EXPECT_TRUE(boxes.empty()) << "got box: " << boxes.front().text;
      EXPECT_STREQ(Access::FirmwareFileName(*MajorForm), path.c_str());
      EXPECT_FALSE(MajorForm->DFUFileNameLabel->Caption().empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, TextOf(c.message));
      EXPECT_EQ(boxes[0].caption, "ERROR");
      EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
      EXPECT_STREQ(Access::FirmwareFileName(*MajorForm), "");
      EXPECT_EQ(MajorForm->DFUFileNameLabel->Caption(), "");
    }
  }
}

TEST_F(FirmwareFileTest, RejectionWithADeviceLeavesNoFileAndSavesAnEmptyValue) {
  StartWindow();
  EnableFileChoice();
  const std::string bad = scratch.File("bad.dfu");
  WriteFirmware(bad, false, "Tarn Wick");
  boxes.clear();
  // The state is already updated when the message shows.
  bool startEnabledAtBox = true;
  std::string hintAtBox;
  // The hook records the Start button and the hint at the moment the box shows, to prove the state
  // was updated before the message.
  vcl::SetMessageBoxHook([&](HWND, const char* text, const char* caption, UINT type) {
    startEnabledAtBox = IsWindowEnabled(MajorForm->StartDFUUpgradeButton->Handle()) != 0;
    hintAtBox = MajorForm->HintLabel->Caption();
    boxes.push_back({text, caption, type});
    return IDOK;
  });
  Choose(bad);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Invalid firmware file.");
  EXPECT_FALSE(startEnabledAtBox);
  EXPECT_EQ(hintAtBox, TextOf(IDS_HINT_SELECT_FILE));
  EXPECT_FALSE(IsWindowEnabled(MajorForm->StartDFUUpgradeButton->Handle()));
  EXPECT_EQ(MajorForm->HintLabel->Caption(), TextOf(IDS_HINT_SELECT_FILE));
  EXPECT_EQ(MajorForm->DFUFileNameLabel->Caption(), "");
  Click(MajorForm->ExitButton);
  // Exit saves the settings. After the rejection the saved value is empty.
  EXPECT_EQ(ReadSettingsValue(), "");
}

TEST_F(FirmwareFileTest, AValidFileEnablesStartAndAnInvalidOneAfterItLeavesNone) {
  StartWindow();
  EnableFileChoice();
  const std::string good = scratch.File("good.dfu");
  const std::string bad = scratch.File("bad.dfu");
  WriteFirmware(good, true, "Tarn Wick VOLMARIX RX");
  WriteFirmware(bad, true, "Acme");
  boxes.clear();
  Choose(good);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(IsWindowEnabled(MajorForm->StartDFUUpgradeButton->Handle()));
  EXPECT_EQ(MajorForm->HintLabel->Caption(), TextOf(IDS_HINT_START));
  EXPECT_EQ(MajorForm->DFUFileNameLabel->Caption(), good);
  Choose(bad);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "This firmware file is not for Tarn Wick Bluetooth device.");
  EXPECT_STREQ(Access::FirmwareFileName(*MajorForm), "");
  EXPECT_FALSE(IsWindowEnabled(MajorForm->StartDFUUpgradeButton->Handle()));
  // The dialog opens with the current choice: empty the first time, then the good file.
  ASSERT_EQ(dialogStartNames.size(), 2u);
  EXPECT_EQ(dialogStartNames[0], "");
  EXPECT_EQ(dialogStartNames[1], good) << "the dialog starts from the current choice";
}

TEST_F(FirmwareFileTest, CancelChangesNothing) {
  StartWindow();
  EnableFileChoice();
  const std::string good = scratch.File("good.dfu");
  WriteFirmware(good, true, "Tarn Wick");
  Choose(good);
  boxes.clear();
  // The dialog writes a name and returns false. The window must ignore that name.
  dialogAnswer = [](TOpenDialog& d) {
    d.FileName = "C:\\elsewhere.dfu";  // what the user typed before cancelling
    return false;
  };
  Click(MajorForm->OpenDfuFileButton);
  EXPECT_EQ(dialogStartNames.back(), good);
  EXPECT_TRUE(boxes.empty());
  EXPECT_STREQ(Access::FirmwareFileName(*MajorForm), good.c_str());
  EXPECT_EQ(MajorForm->DFUFileNameLabel->Caption(), good);
  EXPECT_TRUE(IsWindowEnabled(MajorForm->StartDFUUpgradeButton->Handle()));
  EXPECT_EQ(MajorForm->HintLabel->Caption(), TextOf(IDS_HINT_START));
}

TEST_F(FirmwareFileTest, AnOverLongPathIsCutTo255AndThenTested) {
  StartWindow();
  EnableFileChoice();
  // 3 + 300 + 4 = 307 characters. The engine gets only the first 255 and reports that shortened
  // path as invalid.
  const std::string longPath = "C:\\" + std::string(300, 'd') + ".dfu";
  boxes.clear();
  Choose(longPath);
  // The cut path names no file: the engine rejects it.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Invalid firmware file.");
  EXPECT_STREQ(Access::FirmwareFileName(*MajorForm), "");
  EXPECT_EQ(engine->Calls("IsDFUFileValid "),
            std::vector<std::string>{"IsDFUFileValid " + longPath.substr(0, 255)});
}

TEST_F(FirmwareFileTest, TheEngineTestsTheCutPathWhichNamesAValidFile) {
  StartWindow();
  EnableFileChoice();
  // A firmware file whose whole path is 255 characters; the path chosen in
  // the dialog goes on beyond it.
  const std::string folder = scratch.path + "\\";
  // Keeps the fill count below positive: with a folder under 200 characters, 255 - size - 4 is at
  // least 51.
  ASSERT_LT(folder.size(), 200u);
  // For example, a 100-character folder gets 151 'f's and ".dfu", which makes 255 characters in
  // all.
  const std::string cut = folder + std::string(255 - folder.size() - 4, 'f') + ".dfu";
  ASSERT_EQ(cut.size(), 255u);
  WriteFirmware(cut, true, "Tarn Wick VOLMARIX RX firmware");
  // The first 255 characters of chosen are exactly cut, so the cut names the valid file.
  const std::string chosen = cut + std::string(40, 'x') + ".dfu";
  boxes.clear();
  Choose(chosen);
  EXPECT_TRUE(boxes.empty()) << boxes.front().text;
  EXPECT_EQ(engine->Calls("IsDFUFileValid "), std::vector<std::string>{"IsDFUFileValid " + cut});
  EXPECT_EQ(std::string(Access::FirmwareFileName(*MajorForm)), cut);
}

namespace {

// The label shows text broken into lines at its width: the lines put
// together give the text back, each fits the label, and each but the last
// would not fit with the next line's first character.
void ExpectWrapped(TLabel* label, const std::string& text) {
  const std::string caption = label->Caption();
  std::string joined;
  std::vector<std::string> lines;
  size_t at = 0;
  for (;;) {
    // The last search gives npos, and substr then takes the rest of the caption.
    const size_t end = caption.find('\n', at);
    lines.push_back(caption.substr(at, end - at));
    joined += lines.back();
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // Joining the lines without the breaks must give the text back, so wrapping only inserts line
  // breaks.
  EXPECT_EQ(joined, text);
  ASSERT_GE(lines.size(), 2u) << "not wrapped: " << caption;
  const int width = label->Width();
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i) + ": " + lines[i]);
    EXPECT_LE(label->Canvas().TextWidth(lines[i]), width);
    if (i + 1 < lines.size()) {
      // The next line must not be empty before its first character is read.
      ASSERT_FALSE(lines[i + 1].empty());
      EXPECT_GT(label->Canvas().TextWidth(lines[i] + lines[i + 1][0]), width);
    }
  }
  // Checks that the window's own text agrees with the Caption the label reports.
  char shown[1024] = {};
  GetWindowTextA(label->Handle(), shown, sizeof shown);
  EXPECT_EQ(std::string(shown), caption) << "the window shows another text";
}

}  // namespace

TEST_F(FirmwareFileTest, AnAcceptedPathWiderThanTheLabelIsWrappedWhenChosen) {
  StartWindow();
  EnableFileChoice();
  // The folder plus 145 characters of name, made wider than the label by the assertion below.
  const std::string path = scratch.File("VOLMARIX_RX_firmware_" + std::string(120, 'w') + ".dfu");
  WriteFirmware(path, true, "Tarn Wick");
  ASSERT_GT(MajorForm->DFUFileNameLabel->Canvas().TextWidth(path), MajorForm->DFUFileNameLabel->Width());
  Choose(path);
  ASSERT_STREQ(Access::FirmwareFileName(*MajorForm), path.c_str());
  ExpectWrapped(MajorForm->DFUFileNameLabel, path);
}

TEST_F(FirmwareFileTest, ARememberedPathWiderThanTheLabelIsWrappedAtStart) {
  const std::string path = scratch.File("VOLMARIX_RX_firmware_" + std::string(120, 'w') + ".dfu");
  WriteFirmware(path, true, "Tarn Wick");
  WriteSettingsValue(path);
  // As the window is created, before the start-up check tests the file again.
  Application->CreateForm(MajorForm);
  ASSERT_STREQ(Access::FirmwareFileName(*MajorForm), path.c_str());
  ASSERT_GT(MajorForm->DFUFileNameLabel->Canvas().TextWidth(path), MajorForm->DFUFileNameLabel->Width());
  {
    SCOPED_TRACE("at creation");
    ExpectWrapped(MajorForm->DFUFileNameLabel, path);
  }
  MajorForm->Show();
  // Waits until the check timer has turned itself off, which shows that the start-up check has
  // run.
  ASSERT_TRUE(PumpUntil([] { return !MajorForm->CheckUSBConnectionTimer->Enabled(); }, kWaitMs));
  ASSERT_STREQ(Access::FirmwareFileName(*MajorForm), path.c_str()) << "the start-up check kept it";
  SCOPED_TRACE("after the start-up check");
  ExpectWrapped(MajorForm->DFUFileNameLabel, path);
}

TEST_F(FirmwareFileTest, ARememberedFileIsTestedOnceAfterTheStartUpRefresh) {
  const std::string bad = scratch.File("remembered.dfu");
  WriteFirmware(bad, false, "Tarn Wick");
  WriteSettingsValue(bad);
  StartWindow();
  // Gives time for any further message, so that a second verdict on the file would be counted.
  PumpFor(50);
  std::vector<std::string> texts;
  for (const ShownBox& b : boxes) texts.push_back(b.text);
  // Without a device the refresh may warn first; the file's verdict comes last, once.
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, "Invalid firmware file.");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Invalid firmware file."), 1);
  EXPECT_STREQ(Access::FirmwareFileName(*MajorForm), "");
  EXPECT_EQ(MajorForm->DFUFileNameLabel->Caption(), "");
}

TEST_F(FirmwareFileTest, ARememberedValidFileStaysAndIsShown) {
  const std::string good = scratch.File("remembered.dfu");
  WriteFirmware(good, true, "TARN WICK");
  WriteSettingsValue(good);
  StartWindow();
  EXPECT_STREQ(Access::FirmwareFileName(*MajorForm), good.c_str());
  EXPECT_EQ(MajorForm->DFUFileNameLabel->Caption(), good);
  // A file with a valid verdict and the maker named in upper case draws no rejection at start-up.
  for (const ShownBox& b : boxes) EXPECT_NE(b.text, "Invalid firmware file.");
}

namespace {

// Written by the user thread and read only after join.
struct DialogDriver {
  std::string filterShown;
  bool found = false;
};

// "#32770" is the window class of dialog boxes. Returning FALSE ends the enumeration at the first
// visible one.
BOOL CALLBACK TakeVisibleDialog(HWND w, LPARAM found) {
  char cls[32] = {};
  GetClassNameA(w, cls, sizeof cls);
  if (lstrcmpA(cls, "#32770") != 0 || !IsWindowVisible(w)) return TRUE;
  *reinterpret_cast<HWND*>(found) = w;
  return FALSE;
}

// Finds the visible common dialog of this process's GUI thread.
HWND FindOpenDialog(DWORD guiThread) {
  HWND found = nullptr;
  EnumThreadWindows(guiThread, TakeVisibleDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

TEST_F(FirmwareFileTest, TheRealOpenDialogShowsTheFilterAndReturnsThePathTyped) {
  StartWindow();
  EnableFileChoice();
  // A null hook removes the seam, so Click shows the real common dialog.
  vcl::SetOpenDialogHook(nullptr);  // the common dialog itself
  const std::string good = scratch.File("typed.dfu");
  WriteFirmware(good, true, "Tarn Wick VOLMARIX RX");
  boxes.clear();

  // Another thread plays the user: it reads the filter, types the path and
  // presses OK. The dialog's showing and its end after OK get the one bound
  // of the tests' waits (a busy machine may take long for either), and
  // Cancel ends a dialog that stays.
  DialogDriver driver;
  const DWORD gui = GetCurrentThreadId();
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread user([&] {
    HWND dialog = nullptr;
    const DWORD start = GetTickCount();
    // Polls every 50 ms until the dialog shows or the bound runs out. Click returning first sets
    // done and ends the thread.
    while (!dialog && GetTickCount() - start < kWaitMs) {
      if (WaitForSingleObject(done, 50) == WAIT_OBJECT_0) return;
      dialog = FindOpenDialog(gui);
    }
    if (!dialog) return;
    driver.found = true;
    char filter[128] = {};
    SendDlgItemMessageA(dialog, 0x470 /* cmb1, file types */, CB_GETLBTEXT, 0,
                        reinterpret_cast<LPARAM>(filter));
    driver.filterShown = filter;
    SetDlgItemTextA(dialog, 0x47C /* cmb13, file name */, good.c_str());
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    // If Click has not returned within the bound, Cancel closes the dialog so that join cannot
    // hang.
    if (WaitForSingleObject(done, kWaitMs) != WAIT_OBJECT_0)
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  });
  // Click blocks in the modal dialog until the user thread presses OK or Cancel.
  Click(MajorForm->OpenDfuFileButton);
  // done tells the user thread that the dialog has ended, so it stops waiting.
  SetEvent(done);
  user.join();
  CloseHandle(done);

  ASSERT_TRUE(driver.found) << "no open dialog appeared within " << kWaitMs / 1000 << " s";
  EXPECT_EQ(driver.filterShown, "firmware file (*.dfu)");
  EXPECT_TRUE(boxes.empty());
  // The chosen path is compared without regard to case.
  EXPECT_EQ(lstrcmpiA(Access::FirmwareFileName(*MajorForm), good.c_str()), 0)
      << Access::FirmwareFileName(*MajorForm);
}
