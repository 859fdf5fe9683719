// The notification forwarder: one process-wide DFUProgress that turns each
// engine notification into one call of the client's function with a flat
// status record; and the status and look-up exports that go with it.
#include "FlashRelay.h"

#include <cstddef>

#include "CatchAll.h"
#include "DFUEngine.h"

static_assert(sizeof(DfuStatusRecord) == 28, "the status record is 28 bytes");
static_assert(offsetof(DfuStatusRecord, state) == 0 && offsetof(DfuStatusRecord, percent) == 4 &&
                  offsetof(DfuStatusRecord, operation) == 8 &&
                  offsetof(DfuStatusRecord, bytesDone) == 12 &&
                  offsetof(DfuStatusRecord, bytesTotal) == 16 &&
                  offsetof(DfuStatusRecord, resultCode) == 20 &&
                  offsetof(DfuStatusRecord, subOperation) == 24,
              "status record layout");
static_assert(sizeof(DfuEventKind) == 4, "the event kind is 32-bit");

namespace {

using flashrelay::CatchAll;

// Fills the record field by field; the getters run in this order, and the
// result object is released as soon as its code is read.
void CopyStatus(const DFUEngine::Status& status, DfuStatusRecord* record) {
  const DFUEngine::Activity& activity = status.activity;
  record->state = status.state;
  record->percent = status.percent;
  record->operation = activity.GetOperation();
  record->bytesDone = activity.GetBytesDone();
  record->bytesTotal = activity.GetBytesTotal();
  record->resultCode = activity.GetResult().GetCode();  // the temporary dies here
  record->subOperation = activity.GetSubOperation();
}

class DFUProgress : public DFUEngine::Callback {
 public:
  DFUProgress(DfuEventCallback callback, DfuEngineHandle engine)
      : callback(callback), engine(engine) {}
  ~DFUProgress() override {}

  void OnNotify(int32_t, const DFUEngine::Status& status) override {
    Forward(DfuEventNotify, status);
  }
  void OnProgress(int32_t, const DFUEngine::Status& status) override {
    Forward(DfuEventProgress, status);
  }
  void OnComplete(int32_t, const DFUEngine::Status& status) override {
    Forward(DfuEventComplete, status);
  }

  const DfuEventCallback callback;  // the client's function, never replaced
  const DfuEngineHandle engine;     // only compared, by DFUEngine_GetCallback

 private:
  // Nothing that the getters or the client's function throw goes back into
  // the engine: the notification then simply returns.
  void Forward(DfuEventKind kind, const DFUEngine::Status& status) {
    CatchAll([&] {
      DfuStatusRecord record;
      CopyStatus(status, &record);
      callback(kind, &record);
    });
  }
};

// The one forwarder: set by the first registration, never reset or freed.
DFUProgress* progress = nullptr;

}  // namespace

extern "C" {

// Registers once per process. A later call (or one without an engine or a
// function) is ignored: the first registration stays as it is. A forwarder
// that cannot be made leaves progress null; when the engine's registration
// throws, progress goes back to null so that a later call may try again, and
// the forwarder is kept, since the engine may hold it already.
void DFUEngine_SetCallback(DfuEngineHandle engine, DfuEventCallback callback) {
  if (progress || !engine || !callback) return;
  const bool registered = CatchAll([&] {
    progress = new DFUProgress(callback, engine);
    // progress is set first: a notification sent during the registration
    // already finds the forwarder through DFUEngine_GetCallback.
    static_cast<DFUEngine*>(engine)->SetCallback(progress);
  });
  if (!registered) progress = nullptr;
}

DfuEventCallback DFUEngine_GetCallback(DfuEngineHandle engine) {
  if (!progress || progress->engine != engine) return nullptr;
  return progress->callback;
}

void DFUEngine_GetStatus(DfuEngineHandle engine, DfuStatusRecord* record) {
  if (!engine || !record) return;
  CatchAll([&] {
    DFUEngine::Status status;
    static_cast<const DFUEngine*>(engine)->GetStatus(status);
    CopyStatus(status, record);
  });
}

}  // extern "C"
