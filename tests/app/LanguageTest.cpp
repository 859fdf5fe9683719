// The window in each language: every text of the chosen string table, the
// captions, the font's charset and size, and the double-byte cases of line
// wrapping and the maker test. KAVI_EXPECT_LANGUAGE (en, ja, zh_TW, de)
// names the run's language; German must select the English table.
#include "WindowFixture.h"

#include <cstdlib>

#include "ResourceIds.h"

namespace {

// One entry of the string table: its resource id and the text it must have in each of the three
// tables.
struct Text {
  int id;
  const char* english;
  const char* japanese;
  const char* chinese;
};
// Every text as the three tables must hold it (UTF-8 here).
const Text kTexts[] = {
    {30000, u8"English",
     u8"Japanese",
     u8"Traditional Chinese"},
    {30001, u8"VOLMARIX RX Bluetooth Firmware Upgrader",
     u8"VOLMARIX RX専用ファームウエアアップグレード",
     u8"VOLMARIX RX 藍芽裝置韌體更新程式"},
    {30101, u8"Refresh USB connection",
     u8"デバイス接続",
     u8"重新整理 USB 連線"},
    {30102, u8"Select firmware file...",
     u8"アップグレードファイル選択...",
     u8"選擇韌體檔案..."},
    {30103, u8"Start firmware upgrade",
     u8"アップグレードを開始",
     u8"開始韌體更新"},
    {30104, u8"Exit",
     u8"終了",
     u8"離開"},
    {30201, u8"Reconfiguring . . .",
     u8"再設定中 . . .",
     u8"重新設置中 . . ."},
    {30202, u8"Downloading . . .",
     u8"ダウンロード中 . . .",
     u8"正在下載 . . ."},
    {30203, u8"Verifying . . .",
     u8"確認中 . . .",
     u8"正在驗証 . . ."},
    {30204, u8"NOTE",
     u8"注記",
     u8"注意"},
    {30205, u8"ERROR",
     u8"エラー",
     u8"錯誤"},
    {30206, u8"No KVL device could be found connected to your computer,\n\nCheck that the device that you wish to use is connected correctly.",
     u8"KVLデバイスがコンピューターに接続されておりません。使用するデバイスがきちんと接続されているか確認をして下さい。",
     u8"你的電腦並未連接藍芽裝置，\n\n請檢查你的裝置是否已正確連接到電腦。"},
    {30207, u8"Invalid firmware file.",
     u8"ファームウェアファイルは無効。",
     u8"不正確的韌體檔案。"},
    {30208, u8"Something wrong in firmware upgrading.",
     u8"ファームウェアのアップグレード中に問題発生。",
     u8"韌體更新時發生錯誤。"},
    {30209, u8"Something wrong in firmware upgrading. Result = %s, Operation = %s, SubOperation = %s",
     u8"ファームウェアのアップグレード中に問題発生。Result = %s, Operation = %s, SubOperation = %s",
     u8"韌體更新時發生錯誤。Result = %s, Operation = %s, SubOperation = %s"},
    {30210, u8"This firmware file is not for Tarn Wick Bluetooth device.",
     u8"このファームウェアファイルは、VOLMARIX RX専用ではありません。",
     u8"你選擇的韌體檔案並不適用於 Tarn Wick 藍芽裝置。"},
    {30211, u8"Firmware upgrade is complete.",
     u8"ファームウェアのアップグレード完了。",
     u8"韌體更新完成。"},
    {30212, u8"Firmware upgrading is in progress.",
     u8"ファームウェアのアップグレード進行中。",
     u8"韌體更新正在進行中。"},
    {30213, u8"almost complete, please wait . . . (this takes a long time.)",
     u8"間もなく完了ですのでお待ちください...（しばらく時間が掛かります。）",
     u8"韌體更新幾乎完成，請稍候 . . . （你需要等待一些時間）"},
    {30221, u8"HINT: Click 'Refresh USB connection' button to check that the device is connected to your PC or not.",
     u8"ヒント：「デバイス接続 ]ボタンをクリックして、デバイスがコンピューターに接続されているかを確認して下さい。",
     u8"提示：按一下 '重新整理 USB 連線' 按鈕，檢查你的裝置是否已正確連接到電腦。"},
    {30222, u8"HINT: Click 'Select firmware file' button to select the firmware file which will be downloaded to the device.",
     u8"ヒント：デバイスにダウンロードされるアップグレードファイルを選択するため「アップグレードファイル選択」ボタンをクリックして下さい。",
     u8"提示：按一下 '選擇韌體檔案...' 按鈕，選擇要下載到裝置的韌體檔案。"},
    {30223, u8"HINT: Click 'Start firmware upgrade' button to start upgrade the device.",
     u8"ヒント：デバイスのアップグレードを開始するため「アップグレード開始]ボタンをクリックして下さい。",
     u8"提示：按一下 '開始韌體更新' 按鈕，開始做韌體更新。"},
    {30231, u8"firmware file",
     u8"ファームウェアファイル",
     u8"韌體檔"},
    {30232, u8"psr file",
     u8"PSRファイル",
     u8"psr 檔"},
    {30233, u8"device address",
     u8"デバイスアドレス",
     u8"裝置位址"},
    {30234, u8"Elapsed",
     u8"経過",
     u8"經過"},
};

// The settings a run in one language must find: the table column, the font's charset and height,
// and the locale's code page and primary language.
struct Language {
  const char* code;
  int column;  // 0 English, 1 Japanese, 2 Traditional Chinese
  BYTE charset;
  int fontHeight;  // pixels at 96 dpi; -11 is the designed 8 points
  UINT codePage;
  LANGID userLanguage;  // the primary language the run's locale gives
};
// German has no table: the English one, with the designed font.
const Language kLanguages[] = {
    {"en", 0, DEFAULT_CHARSET, -11, 1252, LANG_ENGLISH},
    {"ja", 1, SHIFTJIS_CHARSET, -13, 932, LANG_JAPANESE},
    {"zh_TW", 2, CHINESEBIG5_CHARSET, -13, 950, LANG_CHINESE},
    {"de", 0, DEFAULT_CHARSET, -11, 1252, LANG_GERMAN},
};

// An unset variable, or a code that no entry matches, gives the English entry, the first one.
const Language& Expected() {
  const char* code = std::getenv("KAVI_EXPECT_LANGUAGE");
  for (const Language& l : kLanguages)
    if (code && std::string(code) == l.code) return l;
  return kLanguages[0];
}

// The language's column picks the field; for "ja", column 1 gives t.japanese.
const char* ExpectedText(const Text& t) {
  const char* columns[] = {t.english, t.japanese, t.chinese};
  return columns[Expected().column];
}

// The first call returns the length including the terminator, because -1 means a null-terminated
// input. The string is sized one less, and the second call writes the terminator into the slot
// that std::wstring keeps past its end. A failed conversion returns 0 and gives an empty string;
// "" returns 1 and skips the second call.
std::wstring Wide(const char* text, UINT codePage) {
  int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(codePage, 0, text, -1, &w[0], n);
  return w;
}

// The same two-call sizing as Wide, here from UTF-16 to UTF-8.
std::string Utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  return s;
}

// The wide call reads the caption in UTF-16 whatever the ANSI code page, so the result compares
// directly with the UTF-8 expectations. A caption is cut at 1023 characters.
std::string WindowTextUtf8(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return Utf8(text);
}

// UTF-8 text in the ANSI code page, as the window's 8-bit fields hold it.
std::string Ansi(const char* utf8) {
  // The text goes through UTF-16 into CP_ACP, the code page of the run's locale, so the same UTF-8
  // source gives Shift-JIS bytes under 932 and Big5 bytes under 950.
  std::wstring w = Wide(utf8, CP_UTF8);
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  return s;
}

class LanguageTest : public WindowTest {};

}  // namespace

// The locale is checked first: when it differs, every text comparison below would fail for the
// wrong reason.
TEST_F(LanguageTest, TheLocaleSelectsTheExpectedTable) {
  EXPECT_EQ(GetACP(), Expected().codePage) << "the run's locale is not the one this run is for";
  EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), Expected().userLanguage)
      << "the run's language is not the one this run is for: " << std::hex << GetUserDefaultUILanguage();
  EXPECT_EQ(PRIMARYLANGID(LANGIDFROMLCID(GetUserDefaultLCID())), Expected().userLanguage)
      << "the run's locale is not the one this run is for: " << std::hex << GetUserDefaultLCID();
  for (const Text& t : kTexts) {
    SCOPED_TRACE(t.id);
    wchar_t text[1024] = {};
    // LoadStringW returns the table entry as UTF-16, so this test does not depend on the ANSI code
    // page.
    LoadStringW(GetModuleHandleA(nullptr), t.id, text, 1024);
    EXPECT_EQ(Utf8(text), ExpectedText(t));
  }
  int withText = 0;
  // Counting every id from 30000 to 30234 that loads any text shows the table holds no entries
  // beyond the 26 in kTexts. An 8-character buffer is enough, because only whether a text exists
  // matters.
  for (int id = 30000; id <= 30234; ++id) {
    wchar_t text[8] = {};
    if (LoadStringW(GetModuleHandleA(nullptr), id, text, 8) > 0) ++withText;
  }
  EXPECT_EQ(withText, 26) << "only the 26 ids have texts";
}

TEST_F(LanguageTest, LoadTextGivesTheTableInTheAnsiCodePage) {
  StartWindow();
  for (const Text& t : kTexts) {
    SCOPED_TRACE(t.id);
    // TextOf must give the table's text as ANSI bytes, which is what Ansi produces from the UTF-8
    // expectation.
    EXPECT_EQ(TextOf(t.id), Ansi(ExpectedText(t)));
  }
  // An id with no table entry gives an empty string.
  EXPECT_EQ(TextOf(30105), "") << "an id without a text";
}

TEST_F(LanguageTest, CaptionsAndFontFollowTheLanguage) {
  StartWindow();
  TMajorForm& f = *MajorForm;
  auto text = [](int id) {
    for (const Text& t : kTexts)
      if (t.id == id) return std::string(ExpectedText(t));
    return std::string();
  };
  // The form caption is the title followed by the fixed suffix ", V1.05"; the application title is
  // the title alone, in ANSI.
  EXPECT_EQ(WindowTextUtf8(f.Handle()), text(IDS_TITLE) + ", V1.05");
  EXPECT_EQ(Application->Title(), Ansi(text(IDS_TITLE).c_str()));
  EXPECT_EQ(WindowTextUtf8(f.RefreshUSBConnectionButton->Handle()), text(IDS_REFRESH_BUTTON));
  EXPECT_EQ(WindowTextUtf8(f.StartDFUUpgradeButton->Handle()), text(IDS_START_BUTTON));
  EXPECT_EQ(WindowTextUtf8(f.OpenDfuFileButton->Handle()), text(IDS_SELECT_FILE_BUTTON));
  EXPECT_EQ(WindowTextUtf8(f.ExitButton->Handle()), text(IDS_EXIT_BUTTON));
  EXPECT_EQ(WindowTextUtf8(f.HintLabel->Handle()), text(IDS_HINT_REFRESH));

  // Every control draws in the window's font.
  int controls = 0;
  // Walks the form's direct children in window order; the count at the end must come to 12.
  for (HWND c = GetWindow(f.Handle(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0));
    LOGFONTA lf = {};
    ASSERT_TRUE(font && GetObjectA(font, sizeof lf, &lf)) << "control " << controls;
    EXPECT_EQ(lf.lfCharSet, Expected().charset) << "control " << controls;
    EXPECT_EQ(lf.lfHeight, Expected().fontHeight) << "control " << controls;
    EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif");
    ++controls;
  }
  EXPECT_EQ(controls, 12);
  // A height of -11 pixels at 96 dpi is 11 × 72 / 96 = 8.25, or 8 points; -13 pixels is 9.75, or
  // 10 points.
  EXPECT_EQ(f.Font()->Size(), Expected().fontHeight == -11 ? 8 : 10);
  RECT client;
  GetClientRect(f.Handle(), &client);
  // The client area keeps the same size in every language.
  EXPECT_EQ(client.right, 789);
  EXPECT_EQ(client.bottom, 312);
}

TEST_F(LanguageTest, ADoubleByteCharacterAtTheBreakMovesWholeToTheNextLine) {
  // In code page 1252 every character is one byte, so there is no double-byte break to test.
  if (Expected().column == 0) GTEST_SKIP() << "the English code page has no double-byte characters";
  StartWindow();
  TMajorForm& f = *MajorForm;
  TLabel* label = new TLabel(&f, f.Handle(), *f.Font());
  // U+9AD4 encodes as one lead byte and one trail byte in both 932 and 950, which the two asserts
  // check.
  const std::string wide = Ansi(u8"\u9AD4");  // one double-byte character in 932 and 950
  ASSERT_EQ(wide.size(), 2u);
  ASSERT_TRUE(IsDBCSLeadByte(static_cast<BYTE>(wide[0])));
  const int ab = label->Canvas().TextWidth("AB");
  const int abw = label->Canvas().TextWidth("AB" + wide);
  // The character must add more than one pixel, so that at width abw - 1 "AB" still fits and only
  // the character overflows.
  ASSERT_GT(abw, ab + 1);
  struct Case {
    const char* name;
    int width;
    std::string text, expected;
  };
  // The cases check that a break always falls before the double-byte character and never between
  // its two bytes. When the width is narrower than one character, each character still goes whole
  // onto its own line, and the caption starts with a break. A lone lead byte at the end is left as
  // it is.
  const Case cases[] = {
      {"fits", abw, "AB" + wide, "AB" + wide},
      {"one pixel short", abw - 1, "AB" + wide + "C", "AB\n" + wide + "C"},
      {"narrower than the character", label->Canvas().TextWidth(wide) - 1, wide + wide,
       "\n" + wide + "\n" + wide},
      {"lead byte last, alone", abw + 40, "AB" + wide.substr(0, 1), "AB" + wide.substr(0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the width changes from case to case; the height stays 41.
    label->SetBounds(0, 0, c.width, 41);
    Access::WrapLabelText(f, label, c.text);
    EXPECT_EQ(label->Caption(), c.expected);
  }
}

TEST_F(LanguageTest, TheMakerTestReadsDescriptionsWithDoubleByteText) {
  if (Expected().column != 1) GTEST_SKIP() << "descriptions in code page 932";
  StartWindow();
  // The device is set as present and the controls are updated before any click on the file button.
  Access::DevicePresent(*MajorForm) = true;
  Access::UpdateControls(*MajorForm);
  ScratchFolder scratch;
  struct Case {
    const char* name;
    std::string description;
    bool accepted;
  };
  // In 932 many trail bytes are letters: upper-casing them must not make or
  // break a maker word.
  const Case cases[] = {
      {"Japanese text and the maker", Ansi(u8"ファームウェア Tarn Wick 製"), true},
      {"Japanese text only", Ansi(u8"ファームウェア"), false},
      {"trail bytes that are letters", Ansi(u8"\u30A2\u30A4tarnwick\u8868"), true},
  };
  // Each case writes its own file name, so no case can read a file left by an earlier case.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.File("case" + std::to_string(n++) + ".dfu");
    WriteFirmware(path, true, c.description);
    // Clearing the boxes lets each case see only its own message boxes.
    boxes.clear();
    // The dialog reports the case's file as chosen, and returning true accepts the choice.
    dialogAnswer = [path](TOpenDialog& d) {
      d.FileName = path;
      return true;
    };
    Click(MajorForm->OpenDfuFileButton);
    // An accepted file shows no box and becomes the form's firmware file name. A refused one shows
    // exactly one box, with the Japanese text and caption for a file that is not for this device.
    if (c.accepted) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_STREQ(Access::FirmwareFileName(*MajorForm), path.c_str());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, Ansi(u8"このファームウェアファイルは、VOLMARIX RX専用ではありません。"));
      EXPECT_EQ(boxes[0].caption, Ansi(u8"エラー"));
    }
  }
}
