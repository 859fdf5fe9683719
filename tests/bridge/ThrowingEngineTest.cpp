// No exception leaves the library: against the recording engine made to
// throw from one member at a time, every export gives its refusal (null, false,
// 0, nothing), and a notification whose getters or client throw returns to the
// engine normally. An exception that got out would fail the case it was
// thrown in. The cases that register skip when another case registered
// earlier in the process (CTest runs each case alone).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "FlashRelay.h"

namespace {

// Turns the throwing off when a case ends, however it ends.
struct ThrowFrom {
  explicit ThrowFrom(const char* member) {
    FakeEngine_Reset();
    FakeEngine_ThrowFrom(member);
  }
  ~ThrowFrom() { FakeEngine_ThrowFrom(nullptr); }
};

bool Threw(const char* member) {
  return std::string(FakeEngine_Calls()).find(std::string("throw ") + member) != std::string::npos;
}

TEST(ThrowingEngine, CreateGivesNullWhenTheEngineCannotBeMade) {
  ThrowFrom engineThrows("DFUEngine()");
  EXPECT_EQ(nullptr, DFUEngine_Create());
  EXPECT_TRUE(Threw("DFUEngine()")) << FakeEngine_Calls();
  // The other exports already refuse the null handle that the program may keep.
  EXPECT_FALSE(DFUEngine_CreateUSB(nullptr, "VOLMARIX RX"));
  DFUEngine_Destroy(nullptr);
}

struct Row {
  const char* member;
  std::function<bool(DfuEngineHandle)> call;  // true: the export gave its refusal
};

TEST(ThrowingEngine, EachExportGivesItsRefusal) {
  const Row rows[] = {
      {"CreateUSB", [](DfuEngineHandle e) { return !DFUEngine_CreateUSB(e, "VOLMARIX RX"); }},
      {"StartReconfigure",
       [](DfuEngineHandle e) { return !DFUEngine_StartReconfigure(e, false, true, "C:\\fw.dfu"); }},
      {"StartDownload", [](DfuEngineHandle e) { return !DFUEngine_StartDownload(e, "C:\\fw.dfu"); }},
      {"StartUpload", [](DfuEngineHandle e) { return !DFUEngine_StartUpload(e, "C:\\up.dfu"); }},
      {"StartManifest", [](DfuEngineHandle e) { return !DFUEngine_StartManifest(e); }},
      {"InitDLL",
       [](DfuEngineHandle) {
         DFUEngine_InitDLL();
         return true;
       }},
      {"GetUSBDeviceNames",
       [](DfuEngineHandle e) {
         std::vector<char> list(DeviceNameListSlots * DeviceNameSlotSize, char(0xCD));
         const int32_t count = DFUEngine_GetUSBDeviceNames(e, list.data());
         return count == 0 && list[0] == char(0xCD);
       }},
      {"GetStatus",
       [](DfuEngineHandle e) {
         DfuStatusRecord record;
         DFUEngine_GetStatus(e, &record);
         return true;
       }},
  };
  DfuEngineHandle engine = DFUEngine_Create();
  ASSERT_NE(nullptr, engine);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.member);
    ThrowFrom thrower(row.member);
    EXPECT_TRUE(row.call(engine));
    EXPECT_TRUE(Threw(row.member)) << "the engine was not asked: " << FakeEngine_Calls();
  }
  DFUEngine_Destroy(engine);
}

TEST(ThrowingEngine, FileCheckGivesTheOutputsOfAnInvalidFile) {
  char description[256];
  std::strcpy(description, "left over");
  uint32_t numbers[3] = {7, 7, 7};
  ThrowFrom thrower("IsDFUFileValid");
  EXPECT_FALSE(DFUEngine_IsDFUFileValid(nullptr, "C:\\fw.dfu", description, &numbers[0], &numbers[1],
                                        &numbers[2]));
  EXPECT_TRUE(Threw("IsDFUFileValid")) << FakeEngine_Calls();
  EXPECT_STREQ("", description) << "what the engine gave before it threw";
  EXPECT_EQ(0u, numbers[0]);
  EXPECT_EQ(0u, numbers[1]);
  EXPECT_EQ(0u, numbers[2]);
}

bool registeredHere = false;  // the process's one registration is made
int clientCalls = 0;
void ThrowingClient(DfuEventKind, const DfuStatusRecord*) {
  ++clientCalls;
  throw std::runtime_error("client");
}
void QuietClient(DfuEventKind, const DfuStatusRecord*) { ++clientCalls; }

TEST(ThrowingEngine, ANotificationReturnsToTheEngineWhateverIsThrown) {
  if (registeredHere) GTEST_SKIP() << "needs a process without a registration";
  registeredHere = true;
  DfuEngineHandle engine = DFUEngine_Create();
  DFUEngine_SetCallback(engine, ThrowingClient);
  DFUEngine::Callback* receiver = FakeEngine_Registered(static_cast<DFUEngine*>(engine));
  ASSERT_NE(nullptr, receiver);
  DFUEngine::Status status;
  clientCalls = 0;
  receiver->OnProgress(0, status);  // the test stands in for the engine here
  receiver->OnComplete(0, status);
  EXPECT_EQ(2, clientCalls) << "the client throws after it was called";

  ThrowFrom getterThrows("GetOperation");
  receiver->OnNotify(0, status);
  EXPECT_TRUE(Threw("GetOperation")) << FakeEngine_Calls();
  EXPECT_EQ(2, clientCalls) << "no record, no client call";
  DFUEngine_Destroy(engine);
}

TEST(ThrowingEngine, ARegistrationTheEngineRefusedCanBeMadeAgain) {
  if (registeredHere) GTEST_SKIP() << "needs a process without a registration";
  registeredHere = true;
  DfuEngineHandle engine = DFUEngine_Create();
  {
    ThrowFrom thrower("SetCallback");
    DFUEngine_SetCallback(engine, QuietClient);
    EXPECT_TRUE(Threw("SetCallback")) << FakeEngine_Calls();
  }
  EXPECT_EQ(nullptr, DFUEngine_GetCallback(engine)) << "nothing is registered";
  DFUEngine_SetCallback(engine, QuietClient);
  EXPECT_EQ(&QuietClient, DFUEngine_GetCallback(engine));
  EXPECT_NE(nullptr, FakeEngine_Registered(static_cast<DFUEngine*>(engine)));
  DFUEngine_Destroy(engine);
}

}  // namespace
