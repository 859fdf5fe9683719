// The timer component of the class library: a Windows timer on the
// application's hidden window that runs OnTimer on the GUI thread.
#pragma once

#include <windows.h>

#include "Classes.h"

class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  // Changing either restarts the count: the next tick comes one full
  // interval after the change.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  UINT Interval() const { return FInterval; }
  void SetInterval(UINT milliseconds);
  TNotifyEvent OnTimer;

  // Called by the application's window for each tick.
  void Tick();

  void SetProperty(const std::string& name, const TFormValue& value) override;
  void SetEvent(const std::string& name, TObject* target, const TPublishedMethod& method) override;

 private:
  void Restart();

  bool FEnabled = true;
  UINT FInterval = 1000;
  bool FRunning = false;
};
