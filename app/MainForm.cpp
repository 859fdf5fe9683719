// The main window's life cycle: creation from the form resource, the
// settings file, closing, the control-state table, the blinking hint, line
// wrapping of the firmware path and the text loader.
#include "MainForm.h"

#include <shlobj.h>

#include "ResourceIds.h"
#include "SettingsPath.h"
#include "TextField.h"

TMajorForm* MajorForm = nullptr;

namespace {

const char kVersionSuffix[] = ", V1.05";
const char kSettingsSection[] = "Setting";
const char kSettingsKey[] = "DFU_FileName";
const UINT kHintShownMs = 3000;
const UINT kHintHiddenMs = 600;

// The published members that the form resource TMAJORFORM names.
const TPublishedField kFields[] = {
    VCL_PUBLISHED_FIELD(TMajorForm, TButton, RefreshUSBConnectionButton),
    VCL_PUBLISHED_FIELD(TMajorForm, TButton, StartDFUUpgradeButton),
    VCL_PUBLISHED_FIELD(TMajorForm, TButton, OpenDfuFileButton),
    VCL_PUBLISHED_FIELD(TMajorForm, TButton, ExitButton),
    VCL_PUBLISHED_FIELD(TMajorForm, TProgressBar, UpgradeProgressBar),
    VCL_PUBLISHED_FIELD(TMajorForm, TLabel, InfoLabel),
    VCL_PUBLISHED_FIELD(TMajorForm, TTimer, CheckUSBConnectionTimer),
    VCL_PUBLISHED_FIELD(TMajorForm, TLabel, DFUFileNameLabel),
    VCL_PUBLISHED_FIELD(TMajorForm, TOpenDialog, OpenDialog1),
    VCL_PUBLISHED_FIELD(TMajorForm, TLabel, DfuDeviceLabel),
    VCL_PUBLISHED_FIELD(TMajorForm, TTimer, ProgressTimer),
    VCL_PUBLISHED_FIELD(TMajorForm, TLabel, ElapsedLabel),
    VCL_PUBLISHED_FIELD(TMajorForm, TLabel, HintLabel),
    VCL_PUBLISHED_FIELD(TMajorForm, TTimer, BlinkHintTextTimer),
    VCL_PUBLISHED_FIELD(TMajorForm, TLabel, ConfigInfoLabel),
    VCL_PUBLISHED_FIELD(TMajorForm, TLabel, BdAddrInfoLabel),
};
const TPublishedMethod kMethods[] = {
    VCL_PUBLISHED_METHOD(TMajorForm, StartDFUUpgradeButtonClick),
    VCL_PUBLISHED_METHOD(TMajorForm, FormCreate),
    VCL_PUBLISHED_METHOD(TMajorForm, FormClose),
    VCL_PUBLISHED_METHOD(TMajorForm, ExitButtonClick),
    VCL_PUBLISHED_METHOD(TMajorForm, RefreshUSBConnectionButtonClick),
    VCL_PUBLISHED_METHOD(TMajorForm, CheckUSBConnectionTimerTimer),
    VCL_PUBLISHED_METHOD(TMajorForm, OpenDfuFileButtonClick),
    VCL_PUBLISHED_METHOD(TMajorForm, ProgressTimerTimer),
    VCL_PUBLISHED_METHOD(TMajorForm, FormCloseQuery),
    VCL_PUBLISHED_METHOD(TMajorForm, BlinkHintTextTimerTimer),
};

// Font of the window by the language that text 30000 names; other languages
// keep the designed size and get DEFAULT_CHARSET.
struct LanguageFont {
  const char* language;
  BYTE charset;
  int points;
};
const LanguageFont kLanguageFonts[] = {
    {"Japanese", SHIFTJIS_CHARSET, 10},
    {"Traditional Chinese", CHINESEBIG5_CHARSET, 10},
};

// The control-state table: the first row whose condition holds is applied.
enum class Switch { Keep, On, Off };
struct ControlRow {
  Switch refresh, exit, openFile, start, deviceLabel;
  Switch statusShown;  // InfoLabel, ElapsedLabel, UpgradeProgressBar: On shown, Off hidden
  int hintId;          // 0: no hint
};
const ControlRow kControlRows[] = {
    // 1. no device
    {Switch::On, Switch::On, Switch::Off, Switch::Off, Switch::Keep, Switch::Keep, IDS_HINT_REFRESH},
    // 2. device, no file
    {Switch::Off, Switch::On, Switch::On, Switch::Off, Switch::Off, Switch::Keep, IDS_HINT_SELECT_FILE},
    // 3. device, file, idle
    {Switch::Off, Switch::On, Switch::On, Switch::On, Switch::Off, Switch::Off, IDS_HINT_START},
    // 4. device, file, a phase running
    {Switch::Off, Switch::Off, Switch::Off, Switch::Off, Switch::Off, Switch::Keep, 0},
};

void SetEnabledBy(TControl* control, Switch s) {
  if (s != Switch::Keep) control->SetEnabled(s == Switch::On);
}
void SetVisibleBy(TControl* control, Switch s) {
  if (s != Switch::Keep) control->SetVisible(s == Switch::On);
}

}  // namespace

TMajorForm::TMajorForm(TComponent* Owner) : TForm(Owner) {
  ReadFormResource("TMAJORFORM", {kFields, std::size(kFields), kMethods, std::size(kMethods)});
  FHintText = "";
}

TMajorForm::~TMajorForm() = default;

void TMajorForm::FormCreate(TObject*) {
  FEngine = DFUEngine_Create();

  InfoLabel->SetVisible(false);
  ElapsedLabel->SetVisible(false);
  HintLabel->SetVisible(false);
  UpgradeProgressBar->SetVisible(false);

  ConfigInfoLabel->SetCaption("");
  BdAddrInfoLabel->SetCaption("");
  FShowNoDeviceMessage = true;

  const std::string title = LoadText(IDS_TITLE);
  SetCaption(title + kVersionSuffix);
  RefreshUSBConnectionButton->SetCaption(LoadText(IDS_REFRESH_BUTTON));
  StartDFUUpgradeButton->SetCaption(LoadText(IDS_START_BUTTON));
  OpenDfuFileButton->SetCaption(LoadText(IDS_SELECT_FILE_BUTTON));
  ExitButton->SetCaption(LoadText(IDS_EXIT_BUTTON));

  const std::string language = LoadText(IDS_LANGUAGE_NAME);
  const LanguageFont* font = nullptr;
  for (const LanguageFont& f : kLanguageFonts)
    if (!font && language.find(f.language) != std::string::npos) font = &f;
  if (font) {
    Font()->SetCharset(font->charset);
    Font()->SetSize(font->points);
  } else {
    Font()->SetCharset(DEFAULT_CHARSET);
  }

  Application->SetTitle(title);

  // Settings folder <application data>\KAVIM, made when missing; the
  // settings file in it is named after the program file.
  char appData[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
  const std::string folder = SettingsFolder(appData);
  CreateDirectoryA(folder.c_str(), nullptr);
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  const std::string iniPath = SettingsFileName(folder, module);
  // A path that would not fit is not cut (that would name another file):
  // the settings are then neither read nor written.
  if (iniPath.size() < sizeof FIniFileName) CopyText(FIniFileName, iniPath.c_str());

  std::string remembered;
  if (FIniFileName[0]) remembered = TIniFile(FIniFileName).ReadString(kSettingsSection, kSettingsKey, "");
  WrapLabelText(DFUFileNameLabel, remembered);
  CopyText(FFirmwareFileName, remembered.c_str());

  UpdateControls();
}

void TMajorForm::FormCloseQuery(TObject*, bool& CanClose) {
  if (FPhase == upIdle) return;
  vcl::ShowMessageBox(Handle(), LoadText(IDS_UPGRADE_RUNNING).c_str(),
                      LoadText(IDS_CAPTION_NOTE).c_str(), MB_OK | MB_ICONWARNING);
  CanClose = false;
}

void TMajorForm::FormClose(TObject*, TCloseAction&) {
  if (FEngine) {
    DFUEngine_Destroy(FEngine);
    FEngine = nullptr;
  }
  CheckUSBConnectionTimer->SetEnabled(false);
  ProgressTimer->SetEnabled(false);
  BlinkHintTextTimer->SetEnabled(false);
  if (!FIniFileName[0]) return;
  try {
    TIniFile(FIniFileName).WriteString(kSettingsSection, kSettingsKey, FFirmwareFileName);
  } catch (const Exception& e) {
    // Shown, and the window closes anyway: the engine is already gone, and a
    // second try would fail the same way and leave no way out.
    Application->ShowException(e);
  }
}

void TMajorForm::ExitButtonClick(TObject*) { Close(); }

void TMajorForm::UpdateControls() {
  std::size_t row = !FDevicePresent          ? 0
                    : !FFirmwareFileName[0] ? 1
                    : FPhase == upIdle      ? 2
                                            : 3;
  const ControlRow& r = kControlRows[row];
  SetEnabledBy(RefreshUSBConnectionButton, r.refresh);
  SetEnabledBy(ExitButton, r.exit);
  SetEnabledBy(OpenDfuFileButton, r.openFile);
  SetEnabledBy(DFUFileNameLabel, r.openFile);
  SetEnabledBy(StartDFUUpgradeButton, r.start);
  SetEnabledBy(DfuDeviceLabel, r.deviceLabel);
  SetVisibleBy(InfoLabel, r.statusShown);
  SetVisibleBy(ElapsedLabel, r.statusShown);
  SetVisibleBy(UpgradeProgressBar, r.statusShown);

  FHintText = r.hintId ? LoadText(r.hintId) : "";
  HintLabel->SetCaption(FHintText);
  HintLabel->SetVisible(r.hintId != 0);
  HintLabel->Repaint();
}

void TMajorForm::BlinkHintTextTimerTimer(TObject*) {
  if (FHintText.empty()) return;
  if (HintLabel->Visible()) {
    BlinkHintTextTimer->SetInterval(kHintHiddenMs);
    HintLabel->SetVisible(false);
  } else {
    BlinkHintTextTimer->SetInterval(kHintShownMs);
    HintLabel->SetVisible(true);
  }
}

void TMajorForm::WrapLabelText(TLabel* Label, const std::string& Text) {
  std::string out;
  out.reserve(Text.size() * 2);
  std::size_t i = 0;
  while (i < Text.size()) {
    // A double-byte character is never split; a lead byte at the end stands alone.
    std::size_t length =
        (IsDBCSLeadByte(static_cast<BYTE>(Text[i])) && i + 1 < Text.size()) ? 2 : 1;
    std::size_t charStart = out.size();
    out.append(Text, i, length);
    i += length;
    std::size_t lineFeed = out.rfind('\n');
    std::size_t lineStart = lineFeed == std::string::npos ? 0 : lineFeed + 1;
    if (Label->Width() < Label->Canvas().TextWidth(out.substr(lineStart)))
      out.insert(charStart, 1, '\n');
  }
  Label->SetCaption(out);
}

std::string TMajorForm::LoadText(int Id) {
  // The longest text is well under 1 KB in any code page.
  char buffer[4096];
  int length = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(Id), buffer, sizeof buffer);
  return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}
