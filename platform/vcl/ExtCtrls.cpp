// The timer component of the class library.
#include "ExtCtrls.h"

#include "Forms.h"

TTimer::TTimer(TComponent* owner) : TComponent(owner) { Restart(); }

TTimer::~TTimer() {
  if (FRunning) KillTimer(Application->Handle(), reinterpret_cast<UINT_PTR>(this));
}

void TTimer::SetEnabled(bool enabled) {
  FEnabled = enabled;
  Restart();
}

void TTimer::SetInterval(UINT milliseconds) {
  FInterval = milliseconds;
  Restart();
}

void TTimer::Restart() {
  // The timer's id is the component's address; KillTimer also drops a tick
  // that is already queued, so no tick reaches a stopped or deleted timer.
  HWND window = Application->Handle();
  UINT_PTR id = reinterpret_cast<UINT_PTR>(this);
  if (FRunning) KillTimer(window, id);
  FRunning = FEnabled && FInterval > 0 && window && SetTimer(window, id, FInterval, nullptr) != 0;
}

void TTimer::Tick() { OnTimer(this); }

void TTimer::SetProperty(const std::string& name, const TFormValue& value) {
  if (name == "Interval")
    SetInterval(static_cast<UINT>(value.AsNumber(name)));
  else if (name == "Enabled")
    SetEnabled(value.AsBool(name));
  else
    TComponent::SetProperty(name, value);
}

void TTimer::SetEvent(const std::string& name, TObject* target, const TPublishedMethod& method) {
  if (name == "OnTimer" && method.Notify) {
    OnTimer.Target = target;
    OnTimer.Call = method.Notify;
  } else {
    TComponent::SetEvent(name, target, method);
  }
}
