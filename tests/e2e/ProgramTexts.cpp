// The texts of the program under test in its three languages (UTF-8), as a
// user reads them ("\n" is a line feed), and the session's language.
#include "ProgramTexts.h"

#include <cstring>

#include "AppProcess.h"

namespace e2e {

// Each row pairs a text id with its English, Japanese and Traditional Chinese forms, in the order
// of Language, so text[lang] picks the session's form. Rows are found by a linear scan on id, so
// their order does not matter, and for a repeated id only the first row would count.
const TextRow kProgramTexts[] = {
    {30000,
     {"English",
      "Japanese",
      "Traditional Chinese"}},
    {30001,
     {"VOLMARIX RX Bluetooth Firmware Upgrader",
      "VOLMARIX RX専用ファームウエアアップグレード",
      "VOLMARIX RX 藍芽裝置韌體更新程式"}},
    {30101,
     {"Refresh USB connection",
      "デバイス接続",
      "重新整理 USB 連線"}},
    {30102,
     {"Select firmware file...",
      "アップグレードファイル選択...",
      "選擇韌體檔案..."}},
    {30103,
     {"Start firmware upgrade",
      "アップグレードを開始",
      "開始韌體更新"}},
    {30104,
     {"Exit",
      "終了",
      "離開"}},
    {30201,
     {"Reconfiguring . . .",
      "再設定中 . . .",
      "重新設置中 . . ."}},
    {30202,
     {"Downloading . . .",
      "ダウンロード中 . . .",
      "正在下載 . . ."}},
    {30203,
     {"Verifying . . .",
      "確認中 . . .",
      "正在驗証 . . ."}},
    {30204,
     {"NOTE",
      "注記",
      "注意"}},
    {30205,
     {"ERROR",
      "エラー",
      "錯誤"}},
    {30206,
     {"No KVL device could be found connected to your computer,\n\nCheck that the device that you wish to use is connected correctly.",
      "KVLデバイスがコンピューターに接続されておりません。使用するデバイスがきちんと接続されているか確認をして下さい。",
      "你的電腦並未連接藍芽裝置，\n\n請檢查你的裝置是否已正確連接到電腦。"}},
    {30207,
     {"Invalid firmware file.",
      "ファームウェアファイルは無効。",
      "不正確的韌體檔案。"}},
    {30208,
     {"Something wrong in firmware upgrading.",
      "ファームウェアのアップグレード中に問題発生。",
      "韌體更新時發生錯誤。"}},
    {30209,
     {"Something wrong in firmware upgrading. Result = %s, Operation = %s, SubOperation = %s",
      "ファームウェアのアップグレード中に問題発生。Result = %s, Operation = %s, SubOperation = %s",
      "韌體更新時發生錯誤。Result = %s, Operation = %s, SubOperation = %s"}},
    {30210,
     {"This firmware file is not for Tarn Wick Bluetooth device.",
      "このファームウェアファイルは、VOLMARIX RX専用ではありません。",
      "你選擇的韌體檔案並不適用於 Tarn Wick 藍芽裝置。"}},
    {30211,
     {"Firmware upgrade is complete.",
      "ファームウェアのアップグレード完了。",
      "韌體更新完成。"}},
    {30212,
     {"Firmware upgrading is in progress.",
      "ファームウェアのアップグレード進行中。",
      "韌體更新正在進行中。"}},
    {30213,
     {"almost complete, please wait . . . (this takes a long time.)",
      "間もなく完了ですのでお待ちください...（しばらく時間が掛かります。）",
      "韌體更新幾乎完成，請稍候 . . . （你需要等待一些時間）"}},
    {30221,
     {"HINT: Click 'Refresh USB connection' button to check that the device is connected to your PC or not.",
      "ヒント：「デバイス接続 ]ボタンをクリックして、デバイスがコンピューターに接続されているかを確認して下さい。",
      "提示：按一下 '重新整理 USB 連線' 按鈕，檢查你的裝置是否已正確連接到電腦。"}},
    {30222,
     {"HINT: Click 'Select firmware file' button to select the firmware file which will be downloaded to the device.",
      "ヒント：デバイスにダウンロードされるアップグレードファイルを選択するため「アップグレードファイル選択」ボタンをクリックして下さい。",
      "提示：按一下 '選擇韌體檔案...' 按鈕，選擇要下載到裝置的韌體檔案。"}},
    {30223,
     {"HINT: Click 'Start firmware upgrade' button to start upgrade the device.",
      "ヒント：デバイスのアップグレードを開始するため「アップグレード開始]ボタンをクリックして下さい。",
      "提示：按一下 '開始韌體更新' 按鈕，開始做韌體更新。"}},
    {30231,
     {"firmware file",
      "ファームウェアファイル",
      "韌體檔"}},
    {30232,
     {"psr file",
      "PSRファイル",
      "psr 檔"}},
    {30233,
     {"device address",
      "デバイスアドレス",
      "裝置位址"}},
    {30234,
     {"Elapsed",
      "経過",
      "經過"}},
};
// The count is taken here, where the array's full size is known. Code that sees only the extern
// declaration in the header cannot apply sizeof to it.
const size_t kProgramTextCount = sizeof kProgramTexts / sizeof kProgramTexts[0];

Language SessionLanguage() {
  // The tag starts empty, so any value other than exactly "ja" or "zh" gives English.
  char tag[8] = "";
  GetEnvironmentVariableA("KAVI_E2E_LANGUAGE", tag, sizeof tag);
  if (strcmp(tag, "ja") == 0) return kJapanese;
  if (strcmp(tag, "zh") == 0) return kChinese;
  return kEnglish;
}

// The returned tag is only used in messages.
const char* LanguageTag(Language lang) {
  static const char* const tags[] = {"en", "ja", "zh"};
  // The array is indexed by the enum value, so it must stay in the order kEnglish, kJapanese,
  // kChinese (0, 1, 2).
  return tags[lang];
}

UINT CodePageOf(Language lang) {
  // These are the Windows ANSI code pages for Western, Japanese and Traditional Chinese text, in
  // the same enum order as tags.
  static const UINT pages[] = {1252, 932, 950};
  return pages[lang];
}

// The UTF-8 row text is passed through the session's code page, so a character that page cannot
// hold comes back as the program would show it rather than as stored.
std::string Shown(int id) {
  const Language lang = SessionLanguage();
  for (size_t i = 0; i < kProgramTextCount; ++i)
    if (kProgramTexts[i].id == id) return uidriver::ThroughCodePage(kProgramTexts[i].text[lang], CodePageOf(lang));
  return "";
}

// Builds the expected failure message by hand, replacing each "%s" of the format in turn with
// result, operation and subOperation.
std::string FailureText(const char* result, const char* operation, const char* subOperation) {
  std::string format = Shown(30209);
  const char* names[] = {result, operation, subOperation};
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    // The next < 3 check leaves any fourth "%s" as literal text. With result "x", operation "y"
    // and subOperation "z", "Result = %s, Operation = %s" becomes "Result = x, Operation = y".
    if (format.compare(i, 2, "%s") == 0 && next < 3) {
      out += names[next++];
      // This skips the 's' of the pair just replaced.
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace e2e
