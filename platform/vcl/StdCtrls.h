// Push buttons (BUTTON) and labels (STATIC) of the class library.
#pragma once

#include "Controls.h"

class TButton : public TControl {
 public:
  TButton(TComponent* owner, HWND parent, TFont& font);
  // Runs OnClick, as a click on the button does.
  void Click();
  TNotifyEvent OnClick;

  void SetEvent(const std::string& name, TObject* target, const TPublishedMethod& method) override;
};

// A label never sizes itself to its text and clips what lies beyond its
// bounds; with WordWrap it breaks lines at its width.
class TLabel : public TControl {
 public:
  TLabel(TComponent* owner, HWND parent, TFont& font);
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool wrap);
  // Measures text in the label's font.
  TCanvas& Canvas() { return FCanvas; }

  void SetProperty(const std::string& name, const TFormValue& value) override;

 private:
  bool FWordWrap = false;
  TCanvas FCanvas;
};
