// Push buttons (BUTTON) and labels (STATIC) of the class library.
#include "StdCtrls.h"

#include "SysUtils.h"

TButton::TButton(TComponent* owner, HWND parent, TFont& font)
    : TControl(owner, parent, font, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP) {}

void TButton::Click() { OnClick(this); }

void TButton::SetEvent(const std::string& name, TObject* target, const TPublishedMethod& method) {
  if (name == "OnClick" && method.Notify) {
    OnClick.Target = target;
    OnClick.Call = method.Notify;
  } else {
    TControl::SetEvent(name, target, method);
  }
}

// SS_NOPREFIX: a path or device name with "&" is shown as it is.
TLabel::TLabel(TComponent* owner, HWND parent, TFont& font)
    : TControl(owner, parent, font, "STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX),
      FCanvas(Handle(), font) {}

void TLabel::SetWordWrap(bool wrap) {
  FWordWrap = wrap;
  // SS_LEFT breaks lines at the width; SS_LEFTNOWORDWRAP clips them.
  if (wrap)
    ChangeStyle(SS_LEFT, SS_TYPEMASK);
  else
    ChangeStyle(SS_LEFTNOWORDWRAP, SS_TYPEMASK);
}

void TLabel::SetProperty(const std::string& name, const TFormValue& value) {
  if (name == "AutoSize") {
    if (value.AsBool(name)) throw Exception(Name + ": a label here never sizes itself");
  } else if (name == "WordWrap") {
    SetWordWrap(value.AsBool(name));
  } else {
    TControl::SetProperty(name, value);
  }
}
