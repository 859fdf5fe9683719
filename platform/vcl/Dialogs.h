// Message boxes and the open-file dialog of the class library. Every message
// box of the program goes through ShowMessageBox, and every open dialog
// through TOpenDialog::Execute; tests answer both through their hooks.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "Classes.h"

class TOpenDialog;

namespace vcl {

// Shows a modal message box (MessageBoxA) and returns the button pressed.
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type);

// While set, ShowMessageBox shows nothing and returns what the hook returns.
using MessageBoxHook = std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;
void SetMessageBoxHook(MessageBoxHook hook);

// While set, TOpenDialog::Execute shows nothing: the hook may change the
// dialog's FileName and returns whether the user chose OK.
using OpenDialogHook = std::function<bool(TOpenDialog& dialog)>;
void SetOpenDialogHook(OpenDialogHook hook);

}  // namespace vcl

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* owner) : TComponent(owner) {}

  // "description|pattern", more pairs separated by "|".
  std::string Filter;
  // The chosen path; the dialog starts from it.
  std::string FileName;

  // Runs the modal open-file dialog; true when the user chose a file (then in FileName).
  bool Execute();

  void SetProperty(const std::string& name, const TFormValue& value) override;
};
