// The notification forwarder against the recording engine: one client call per
// notification with its kind, the getters in their order with the result
// released at once, registration once per process, look-up by handle, and the
// status on demand. Cases that need the first registration of a process skip
// when another case registered earlier (CTest runs each case alone).
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "FlashRelay.h"

namespace {

// A notification as the client received it: its kind and a copy of the record.
struct Event {
  DfuEventKind kind;
  DfuStatusRecord record;
};
// Process-wide, like the registration; each case clears it before the calls it checks.
std::vector<Event> received;
// The engine of this process's one registration; null until a case registers, and the skip checks
// read it.
DfuEngineHandle registeredEngine = nullptr;
// What DFUEngine_GetCallback returned from inside the client's last call.
DfuEventCallback lookedUpDuringCall = nullptr;

// Besides recording the event, logs "client" and its kind into the fake engine's call list, so its
// place among the engine calls can be checked, and looks up the registration while the forwarding
// is still running.
void Client(DfuEventKind kind, const DfuStatusRecord* record) {
  received.push_back({kind, *record});
  FakeEngine_Record(("client " + std::to_string(kind)).c_str());
  lookedUpDuringCall = DFUEngine_GetCallback(registeredEngine);
}
void OtherClient(DfuEventKind, const DfuStatusRecord*) { FakeEngine_Record("other client"); }

// This process's registration with a new engine; false when there was one.
bool RegisterFresh() {
  if (registeredEngine) return false;
  // Stored before the callback is set, so a Client called during SetCallback looks up the right
  // handle.
  registeredEngine = DFUEngine_Create();
  DFUEngine_SetCallback(registeredEngine, Client);
  return true;
}
// Reuses the registration made by an earlier case or makes one now; RegisterFresh's result is
// ignored.
DfuEngineHandle Registered() {
  RegisterFresh();
  return registeredEngine;
}

// The engine calls the forwarder makes on each status, in the order it must make them: ~Result
// comes right after GetCode, before GetSubOperation.
const char kGetters[] = "GetOperation,GetBytesDone,GetBytesTotal,GetResult,GetCode,~Result,GetSubOperation";

struct Values {
  int32_t state, percent, operation, bytesDone, bytesTotal, resultCode, subOperation;
};

// Builds the fake engine's status from the seven values; phase and sequence get marker values that
// the record has no field for.
void Fill(DFUEngine::Status* s, const Values& v) {
  s->state = v.state;
  s->percent = v.percent;
  s->phase = 77;       // words the bridge does not read
  s->sequence = 0xAAAAAAAA;
  s->activity = DFUEngine::Activity(DFUEngine::Operation(v.operation), v.bytesDone, v.bytesTotal,
                                    DFUEngine::ResultCode(v.resultCode),
                                    DFUEngine::SubOperation(v.subOperation));
}

// Compares all seven fields of the record with the values the status was built from.
void ExpectRecord(const Values& v, const DfuStatusRecord& r) {
  EXPECT_EQ(v.state, r.state);
  EXPECT_EQ(v.percent, r.percent);
  EXPECT_EQ(v.operation, r.operation);
  EXPECT_EQ(v.bytesDone, r.bytesDone);
  EXPECT_EQ(v.bytesTotal, r.bytesTotal);
  EXPECT_EQ(v.resultCode, r.resultCode);
  EXPECT_EQ(v.subOperation, r.subOperation);
}

TEST(Registration, NothingIsRegisteredBeforeTheFirstCall) {
  if (registeredEngine) GTEST_SKIP() << "needs a process without a registration";
  DfuEngineHandle engine = DFUEngine_Create();
  EXPECT_EQ(nullptr, DFUEngine_GetCallback(engine));
  // With no registration, a lookup answers nullptr for a live handle and for a null one.
  EXPECT_EQ(nullptr, DFUEngine_GetCallback(nullptr));
  // Without an engine nothing is registered, and a later call still can be.
  FakeEngine_Reset();
  DFUEngine_SetCallback(nullptr, Client);
  EXPECT_EQ(nullptr, DFUEngine_GetCallback(nullptr));
  EXPECT_STREQ("", FakeEngine_Calls());
  DFUEngine_Destroy(engine);
  // The null-engine call used up nothing: the first real registration still succeeds.
  ASSERT_TRUE(RegisterFresh());
  EXPECT_EQ(&Client, DFUEngine_GetCallback(registeredEngine));
}

TEST(Registration, LookUpAnswersOnlyForTheRegisteredHandle) {
  DfuEngineHandle a = Registered();
  DfuEngineHandle b = DFUEngine_Create();
  EXPECT_EQ(&Client, DFUEngine_GetCallback(a));
  EXPECT_EQ(nullptr, DFUEngine_GetCallback(b));
  EXPECT_EQ(nullptr, DFUEngine_GetCallback(nullptr));
  // A pointer one byte past the registered handle finds nothing; the look-up matches the exact
  // handle only.
  EXPECT_EQ(nullptr, DFUEngine_GetCallback(static_cast<char*>(a) + 1));
  // The second engine was never given a receiver by the fake engine.
  EXPECT_EQ(static_cast<DFUEngine::Callback*>(nullptr), FakeEngine_Registered(static_cast<DFUEngine*>(b)));
  DFUEngine_Destroy(b);
}

TEST(Registration, TheForwarderOutlivesItsEngine) {
  if (registeredEngine) GTEST_SKIP() << "needs a process without a registration";
  ASSERT_TRUE(RegisterFresh());
  DfuEngineHandle dead = registeredEngine;
  // GetCallback is called on the destroyed handle below only as a key for the look-up.
  DFUEngine_Destroy(dead);
  EXPECT_EQ(&Client, DFUEngine_GetCallback(dead));
}

TEST(Registration, ANotificationDuringSetCallbackAlreadyFindsTheClient) {
  if (registeredEngine) GTEST_SKIP() << "needs a process without a registration";
  DFUEngine::Status status;
  Fill(&status, {1, 42, DFUEngine::reconfigure_connect, 0, 0, 0, DFUEngine::transport_usb_wait});
  FakeEngine_SetStatus(&status);
  // Makes the fake engine send one notification from inside SetCallback, with the status set
  // above.
  FakeEngine_NotifyDuringSetCallback(1);
  received.clear();
  FakeEngine_Reset();
  // The handle is stored first so Client's look-up inside SetCallback uses it.
  registeredEngine = DFUEngine_Create();
  DFUEngine_SetCallback(registeredEngine, Client);
  FakeEngine_NotifyDuringSetCallback(0);
  ASSERT_EQ(1u, received.size());
  EXPECT_EQ(DfuEventNotify, received[0].kind);
  EXPECT_EQ(42, received[0].record.percent);
  EXPECT_EQ(&Client, lookedUpDuringCall) << "DFUEngine_GetCallback during the registration";
  // The notification's getters and the client call fall between SetCallback and its return, so the
  // client was already in place.
  EXPECT_EQ(std::string("DFUEngine(),SetCallback,") + kGetters + ",client 0", FakeEngine_Calls());
}

TEST(Registration, ASecondRegistrationIsIgnored) {
  DfuEngineHandle a = Registered();
  DfuEngineHandle b = DFUEngine_Create();
  FakeEngine_Reset();
  // A second registration, with another client, is dropped before reaching the engine.
  DFUEngine_SetCallback(b, OtherClient);
  EXPECT_STREQ("", FakeEngine_Calls()) << "the second engine was told";
  EXPECT_EQ(nullptr, DFUEngine_GetCallback(b));
  EXPECT_EQ(&Client, DFUEngine_GetCallback(a));
  // The first engine still holds the receiver the forwarder gave it.
  EXPECT_NE(static_cast<DFUEngine::Callback*>(nullptr), FakeEngine_Registered(static_cast<DFUEngine*>(a)));
  DFUEngine_Destroy(b);
}

struct NotifyRow {
  const char* name;
  // Which of the receiver's three notification methods the row calls.
  void (DFUEngine::Callback::*notify)(int32_t, const DFUEngine::Status&);
  DfuEventKind kind;
  Values values;
};

TEST(Forwarding, EachNotificationIsOneClientCallWithItsKindAndRecord) {
  // Negative, above-100 and out-of-range values pass into the record unchanged; the forwarder
  // neither clamps nor checks them.
  const NotifyRow rows[] = {
      {"notify", &DFUEngine::Callback::OnNotify, DfuEventNotify,
       {1, 0, DFUEngine::reconfigure_connect, 0, 0, DFUEngine::success, DFUEngine::transport_usb_wait}},
      {"progress", &DFUEngine::Callback::OnProgress, DfuEventProgress,
       {1, 57, DFUEngine::download_progress, 28000, 49152, DFUEngine::success,
        DFUEngine::download_processing}},
      {"progress with negative state and percent", &DFUEngine::Callback::OnProgress, DfuEventProgress,
       {-1, -5, DFUEngine::download_verify, -3, -4, DFUEngine::success, DFUEngine::no_sub_operation}},
      {"complete above 100 percent", &DFUEngine::Callback::OnComplete, DfuEventComplete,
       {INT_MIN, 250, DFUEngine::download_progress, 100, 200, DFUEngine::aborted,
        DFUEngine::download_processing}},
      {"complete with values outside the enumerations", &DFUEngine::Callback::OnComplete,
       DfuEventComplete, {INT_MAX, 100, 99, INT_MAX, INT_MIN, 1000, -7}},
  };
  // The receiver the forwarder registered with the fake engine; calling it directly plays the
  // engine's notifications.
  DFUEngine::Callback* receiver = FakeEngine_Registered(static_cast<DFUEngine*>(Registered()));
  ASSERT_NE(nullptr, receiver);
  for (const NotifyRow& row : rows) {
    SCOPED_TRACE(row.name);
    DFUEngine::Status status;
    Fill(&status, row.values);
    received.clear();
    FakeEngine_Reset();
    (receiver->*row.notify)(12345, status);
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(row.kind, received[0].kind);
    ExpectRecord(row.values, received[0].record);
    // Each notification gives the getters once, then exactly one client call carrying its kind.
    EXPECT_EQ(std::string(kGetters) + ",client " + std::to_string(row.kind), FakeEngine_Calls());
  }
}

TEST(StatusOnDemand, FillsAllSevenFieldsAndCallsNoClient) {
  DfuEngineHandle engine = Registered();
  const Values values = {2, 100, DFUEngine::manifest_start_runtime, 4096, 8192,
                         DFUEngine::fail_usb_open, DFUEngine::transport_established};
  DFUEngine::Status status;
  Fill(&status, values);
  FakeEngine_SetStatus(&status);
  DfuStatusRecord record;
  // Any field GetStatus failed to fill would keep 0x5A and fail the comparison.
  std::memset(&record, 0x5A, sizeof record);
  received.clear();
  FakeEngine_Reset();
  DFUEngine_GetStatus(engine, &record);
  ExpectRecord(values, record);
  EXPECT_TRUE(received.empty());
  // A status object is built, filled by GetStatus, read through the getters, and released, with no
  // client call logged in between.
  EXPECT_EQ(std::string("Status(),GetStatus,") + kGetters + ",~Status", FakeEngine_Calls());
}

}  // namespace
