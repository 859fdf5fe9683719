// Finding the upgrader's controls and reading its window from outside.
#include "UpgraderWindow.h"

#include "ProgramTexts.h"
#include "ScreenImage.h"

namespace e2e {

namespace {

// Each control's class and its place (left, top) on the form, in pixels of
// the client area; the places are fixed in every language.
struct Place {
  Ctl ctl;
  const char* name;
  // Compared with _stricmp in Launch, so "Static" also matches a class reported as "STATIC".
  const char* cls;
  // Compared exactly with the child's rectangle, so a control moved by even one pixel is not
  // found.
  int left, top;
};
// Entries must follow the order of Ctl, because NameOf indexes this table by the enum's value; the
// static_assert below checks only the count, not the order.
const Place kPlaces[] = {
    {Ctl::InfoLabel, "InfoLabel", "Static", 8, 232},
    {Ctl::DFUFileNameLabel, "DFUFileNameLabel", "Static", 224, 120},
    {Ctl::DfuDeviceLabel, "DfuDeviceLabel", "Static", 240, 32},
    {Ctl::ElapsedLabel, "ElapsedLabel", "Static", 640, 232},
    {Ctl::HintLabel, "HintLabel", "Static", 8, 280},
    {Ctl::ConfigInfoLabel, "ConfigInfoLabel", "Static", 8, 64},
    {Ctl::BdAddrInfoLabel, "BdAddrInfoLabel", "Static", 8, 88},
    {Ctl::RefreshUSBConnectionButton, "RefreshUSBConnectionButton", "Button", 8, 16},
    {Ctl::StartDFUUpgradeButton, "StartDFUUpgradeButton", "Button", 8, 176},
    {Ctl::OpenDfuFileButton, "OpenDfuFileButton", "Button", 8, 120},
    {Ctl::ExitButton, "ExitButton", "Button", 592, 176},
    {Ctl::UpgradeProgressBar, "UpgradeProgressBar", "msctls_progress32", 8, 256},
};
// Catches a control added to Ctl without a place here, or the reverse, which would otherwise leave
// NameOf or Launch's hwnd_ slots out of step with the table.
static_assert(sizeof kPlaces / sizeof kPlaces[0] == size_t(Ctl::Count), "one place per control");

// Checked in this order, so MissingDeliverable reports the first absent file of this list.
const wchar_t* const kDeliverables[] = {L"KAVIUpgraderMarovia.exe", L"FlashRelay.dll",
                                        L"DFUEngine.dll", L"TESTENGINE.DLL"};

std::string Narrow(const wchar_t* s) { return uidriver::Narrow(s); }

}  // namespace

const char* NameOf(Ctl c) { return kPlaces[int(c)].name; }

std::string MissingDeliverable() {
  // Each file is looked for in the running test's own folder; GetFileAttributesW fails for a path
  // that does not exist.
  for (const wchar_t* file : kDeliverables)
    if (GetFileAttributesW((uidriver::OwnFolder() + file).c_str()) == INVALID_FILE_ATTRIBUTES)
      return Narrow(file);
  // Empty only when every listed file was found.
  return "";
}

bool Upgrader::Launch(const std::wstring& scenario, std::string* why) {
  // On a failed start the driver's own error text becomes the reason and main_ stays null.
  if (!app_.Start(uidriver::OwnFolder() + L"KAVIUpgraderMarovia.exe", {{L"KAVI_SCENARIO", scenario}})) {
    *why = app_.Error();
    return false;
  }
  // As long as a start may take, but not for a program that has ended.
  uidriver::WaitUntil(
      [&] { return !app_.Running() || (main_ = uidriver::WaitMainWindow(app_.Id(), 0)) != nullptr; },
      kWaitMs);
  // main_ is still null both when the wait ran out and when the program ended first; Running()
  // tells the two apart for the message.
  if (!main_) {
    *why = app_.Running() ? "no window within the time limit"
                          : "the program ended with code " + std::to_string(app_.ExitCode());
    return false;
  }
  // Children are read once, so a control created after this moment is never matched.
  std::vector<uidriver::Control> children = uidriver::Children(main_);
  for (const Place& p : kPlaces) {
    // Every child is checked, so if two share the class and place, the later one in the list wins.
    for (const uidriver::Control& c : children)
      if (_stricmp(c.className.c_str(), p.cls) == 0 && c.rect.left == p.left && c.rect.top == p.top)
        hwnd_[int(p.ctl)] = c.hwnd;
    // hwnd_ starts zeroed, so a null slot means no child matched; the reason lists each child's
    // class, place and text to show how the form differs.
    if (!hwnd_[int(p.ctl)]) {
      *why = std::string("no ") + p.cls + " at (" + std::to_string(p.left) + ", " +
             std::to_string(p.top) + ") for " + p.name + "; the window holds:\n";
      for (const uidriver::Control& c : children)
        *why += "  " + c.className + " (" + std::to_string(c.rect.left) + ", " +
                std::to_string(c.rect.top) + ") \"" + c.text + "\"\n";
      return false;
    }
  }
  return true;
}

bool Upgrader::Visible(Ctl c) const {
  // Reads only the control's own WS_VISIBLE bit, not whether its parent is shown.
  return (GetWindowLongW(hwnd_[int(c)], GWL_STYLE) & WS_VISIBLE) != 0;
}

int Upgrader::ProgressPosition() const {
  return uidriver::ProgressPosition(hwnd_[int(Ctl::UpgradeProgressBar)]);
}

bool Upgrader::WaitBox(uidriver::MessageBoxInfo* box) const {
  return uidriver::WaitMessageBox(app_.Id(), kWaitMs, box);
}

bool Upgrader::BoxWithin(DWORD ms) const {
  return uidriver::WaitUntil([&] { return uidriver::FindMessageBox(app_.Id()) != nullptr; }, ms);
}

bool Upgrader::Answer(const uidriver::MessageBoxInfo& box) const {
  // Always answers IDOK, whatever buttons the box offers.
  return uidriver::AnswerMessageBox(box.hwnd, IDOK, kWaitMs);
}

std::string Upgrader::Dump() const {
  std::string out = "window \"" + uidriver::TextOf(main_) + "\"\n";
  for (const Place& p : kPlaces) {
    // Each control is read afresh, in table order.
    uidriver::Control c = Get(p.ctl);
    out += std::string("  ") + p.name + (c.enabled ? " on" : " off") +
           (c.visible ? " shown" : " hidden") + " \"" + c.text + "\"\n";
  }
  return out;
}

std::wstring Upgrader::Screenshot(const std::string& name, const std::vector<HWND>& above,
                                  bool settle) const {
  // The folder sits one level above the test's own folder; CreateDirectoryW failing because it
  // already exists is ignored.
  std::wstring folder = uidriver::OwnFolder() + L"..\\screenshots";
  CreateDirectoryW(folder.c_str(), nullptr);
  // The language tag prefix keeps the same name taken in different languages from overwriting one
  // another.
  std::wstring path =
      folder + L"\\" + uidriver::Widen(std::string(LanguageTag(SessionLanguage())) + "-" + name) + L".png";
  uidriver::Image img = uidriver::CaptureWindow(main_, above, settle);
  // An empty path tells the caller the PNG could not be written.
  return uidriver::WritePng(path, img) ? path : L"";
}

}  // namespace e2e
