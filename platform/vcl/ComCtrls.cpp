// The progress bar of the class library: the common progress control.
#include "ComCtrls.h"

#include <commctrl.h>

TProgressBar::TProgressBar(TComponent* owner, HWND parent, TFont& font)
    : TControl(owner, parent, font, PROGRESS_CLASSA, 0) {
  // Sending the range at once makes the window agree with FMin and FMax from the start. Those
  // fields are the kept copy that Min or Max alone rely on.
  SetRange(0, 100);
}

int TProgressBar::Position() const {
  return static_cast<int>(SendMessageA(Handle(), PBM_GETPOS, 0, 0));
}

void TProgressBar::SetPosition(int position) { SendMessageA(Handle(), PBM_SETPOS, position, 0); }

// PBM_SETRANGE32 sets both bounds in one message, so each bound must be kept for when only the
// other one changes.
void TProgressBar::SetRange(int min, int max) {
  FMin = min;
  FMax = max;
  SendMessageA(Handle(), PBM_SETRANGE32, min, max);
}

void TProgressBar::SetProperty(const std::string& name, const TFormValue& value) {
  if (name == "Min") {
    // For example, Max = 50 and then Min = 10 sends the range 10..50.
    SetRange(value.AsNumber(name), FMax);
  } else if (name == "Max") {
    SetRange(FMin, value.AsNumber(name));
  } else if (name == "Smooth") {
    // The smooth style is switched on the live window, because the window already exists when the
    // form resource is read.
    if (value.AsBool(name))
      ChangeStyle(PBS_SMOOTH, 0);
    else
      ChangeStyle(0, PBS_SMOOTH);
  } else if (name == "Step") {
    // Step is handed to the window only; it is not kept here.
    SendMessageA(Handle(), PBM_SETSTEP, value.AsNumber(name), 0);
  } else {
    TControl::SetProperty(name, value);
  }
}
