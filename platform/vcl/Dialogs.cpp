// Message boxes and the open-file dialog of the class library.
#include "Dialogs.h"

#include <commdlg.h>

#include <vector>

#include "Forms.h"

namespace {

// A function-local static exists from its first use, whatever order the files are initialised in.
// An empty std::function means no hook.
vcl::MessageBoxHook& BoxHook() {
  static vcl::MessageBoxHook hook;
  return hook;
}

vcl::OpenDialogHook& DialogHook() {
  static vcl::OpenDialogHook hook;
  return hook;
}

}  // namespace

namespace vcl {

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  // With a hook set, no window appears and the hook's number is returned as the button pressed.
  if (BoxHook()) return BoxHook()(owner, text, caption, type);
  return MessageBoxA(owner, text, caption, type);
}

void SetMessageBoxHook(MessageBoxHook hook) { BoxHook() = std::move(hook); }

void SetOpenDialogHook(OpenDialogHook hook) { DialogHook() = std::move(hook); }

}  // namespace vcl

bool TOpenDialog::Execute() {
  // With a hook set, the hook alone decides the outcome, and Filter and FileName are whatever it
  // leaves.
  if (DialogHook()) return DialogHook()(*this);

  // The common dialog wants pairs of zero-terminated texts and an empty one at the end.
  std::string filter = Filter;
  // "Text|*.txt|All|*.*" becomes "Text\0*.txt\0All\0*.*\0\0": each bar becomes a terminator, and
  // two zeros are appended, one ending the last pattern and one ending the list.
  for (char& c : filter)
    if (c == '|') c = '\0';
  filter.append(2, '\0');

  std::vector<char> file(4096, '\0');
  // copy takes at most 4095 characters, so the last one stays zero and the buffer is always
  // terminated. A longer FileName is cut.
  FileName.copy(file.data(), file.size() - 1);

  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  TForm* main = Application->MainForm();
  // Giving the main form as owner makes the dialog modal to it. Without a main form, the dialog
  // has no owner.
  ofn.hwndOwner = main ? main->Handle() : nullptr;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
  // On cancel or failure FileName is left as it was.
  if (!GetOpenFileNameA(&ofn)) return false;
  FileName = file.data();
  return true;
}

void TOpenDialog::SetProperty(const std::string& name, const TFormValue& value) {
  if (name == "Filter")
    Filter = value.AsText(name);
  else if (name == "FileName")
    FileName = value.AsText(name);
  else
    TComponent::SetProperty(name, value);
}
