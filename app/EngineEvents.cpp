// The engine's events: the registered callback and the window's handling.
// placeholder until the device refresh / upgrade sequence lands
#include "MainForm.h"

void OnDfuEngineEvent(DfuEventKind Kind, const DfuStatusRecord* Status) {
  MajorForm->HandleEngineEvent(Kind, Status);
}

void TMajorForm::HandleEngineEvent(DfuEventKind, const DfuStatusRecord*) {}
