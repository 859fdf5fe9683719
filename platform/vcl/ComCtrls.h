// The progress bar of the class library: the common progress control.
#pragma once

#include "Controls.h"

class TProgressBar : public TControl {
 public:
  TProgressBar(TComponent* owner, HWND parent, TFont& font);
  int Position() const;
  void SetPosition(int position);
  void SetRange(int min, int max);

  void SetProperty(const std::string& name, const TFormValue& value) override;

 private:
  int FMin = 0, FMax = 100;
};
