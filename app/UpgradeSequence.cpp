// The three-phase upgrade: the Start command and the progress timer.
// placeholder until the device refresh / upgrade sequence lands
#include "MainForm.h"

void TMajorForm::StartDFUUpgradeButtonClick(TObject*) {}

void TMajorForm::ProgressTimerTimer(TObject*) {}
