// The engine's callback: progress goes to the GUI thread through the lock-free
// hand-over and is shown there; a completion is published to the progress
// timer through the completion flag.
#include <atomic>

#include "MainForm.h"
#include "ResourceIds.h"
#include "UpgradeText.h"

namespace {

// Phase text of each TUpgradePhase; upIdle has none.
const int kPhaseText[] = {0, IDS_STATUS_RECONFIGURE, IDS_STATUS_DOWNLOAD, IDS_STATUS_MANIFEST};

}  // namespace

void OnDfuEngineEvent(DfuEventKind Kind, const DfuStatusRecord* Status) {
  if (MajorForm) MajorForm->HandleEngineEvent(Kind, Status);
}

void TMajorForm::HandleEngineEvent(DfuEventKind Kind, const DfuStatusRecord* Status) {
  if (!Status) return;
  switch (Kind) {
    case DfuEventProgress:
      // The record lives only for this call: the two values are copied out.
      FProgress.Push(Status->percent, Status->operation);
      break;
    case DfuEventComplete:
      FResultCode.store(Status->resultCode, std::memory_order_relaxed);
      FOperation.store(Status->operation, std::memory_order_relaxed);
      FSubOperation.store(Status->subOperation, std::memory_order_relaxed);
      FProgress.NoteCompletion();
      FOperationFinished.store(true, std::memory_order_release);
      break;
    default:  // notify, and kinds this program does not know
      break;
  }
}

void TMajorForm::ShowProgress(void* Form, int32_t Percent, int32_t Operation) {
  // Shown like the failure of any other event handler; the hand-over goes on
  // with the next event.
  Application->Guard([=] { static_cast<TMajorForm*>(Form)->ShowStatusLine(Percent, Operation); });
}

void TMajorForm::ShowStatusLine(int32_t Percent, int32_t Operation) {
  // Between phases there is no phase text; the status line is hidden then
  // and is set afresh when the next upgrade starts, so it is left alone.
  if (FPhase <= upIdle || FPhase > upManifest) return;
  char line[256];
  const std::string note = Operation == kWaitingNoteOperation ? LoadText(IDS_ALMOST_COMPLETE) : "";
  FormatStatusLine(line, LoadText(kPhaseText[FPhase]).c_str(), Percent, Operation,
                   note.c_str());
  InfoLabel->SetCaption(line);
  // The bar holds 0 to 100; a value beyond is shown at its end.
  const int position = Percent < 0 ? 0 : Percent > 100 ? 100 : Percent;
  if (UpgradeProgressBar->Position() != position) {
    UpgradeProgressBar->SetPosition(position);
    UpgradeProgressBar->Update();
  }
}
