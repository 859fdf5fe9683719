// FlashRelay's exports over the simulated engine: device name slots, the file
// check's outputs, results passed through, the code-page rule, the bounds
// that hold against oversized names and descriptions, and the refusal of
// paths and names that do not fit.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DfuFile.h"
#include "FlashRelay.h"
#include "TestSupport.h"

namespace {

using testsupport::ScenarioFile;
using testsupport::TempPath;
using testsupport::Utf8;

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// Files made by a test, removed when it ends.
class Files {
 public:
  ~Files() {
    for (const std::wstring& f : made_) DeleteFileW(f.c_str());
  }
  // Writes bytes under a wide name in the temporary folder; returns the path.
  std::wstring Write(const std::wstring& name, const std::vector<uint8_t>& bytes) {
    const std::wstring path = Wide(TempPath("")) + name;
    EXPECT_TRUE(dfufile::WriteWholeFile(path.c_str(), bytes));
    made_.push_back(path);
    return path;
  }

 private:
  std::vector<std::wstring> made_;
};

dfufile::Contents Firmware(const std::wstring& description) {
  dfufile::Contents contents;
  contents.description = description;
  contents.vendor = 0x1209;
  contents.product = 0x0001;
  contents.release = 0x0105;
  contents.imageBytes = 512;
  return contents;
}

std::string Slot(const std::vector<char>& list, int i) {
  return std::string(&list[size_t(i) * DeviceNameSlotSize]);
}

// ---- device name slots ----------------------------------------------------

// The caller's array is filled with a pattern first: a name is written up to
// its terminator and no further, and the slots from the count on are not
// touched (an end marker there would overrun an array of exactly as many
// slots as names).
TEST(DeviceNames, TwoDevicesFillTheirSlotsInOrderAndNothingElse) {
  // A 255-byte name plus its terminator fills the first slot exactly, so the check on list[255]
  // sees the end of slot 0 and the second name must start at the next slot.
  const std::string longName(255, 'N');
  const std::string shortName = "VOLMARIX RX 2";
  ScenarioFile scenario("DeviceCount=2\r\nDevice1=" + longName + "\r\nDevice2=" + shortName + "\r\n");
  // 0xCD marks bytes the export never wrote; any write past a terminator or into an unused slot
  // changes it and shows in the loops below.
  std::vector<char> list(DeviceNameListSlots * DeviceNameSlotSize, char(0xCD));
  DfuEngineHandle engine = DFUEngine_Create();
  EXPECT_EQ(2, DFUEngine_GetUSBDeviceNames(engine, list.data()));
  DFUEngine_Destroy(engine);
  EXPECT_EQ(longName, Slot(list, 0));
  EXPECT_EQ('\0', list[255]) << "the terminator of a 255-byte name is the slot's last byte";
  EXPECT_EQ(shortName, Slot(list, 1));
  // Starts one past the second name's terminator and runs to the end of slot 1; these bytes belong
  // to the slot but lie past its text.
  for (size_t i = DeviceNameSlotSize + shortName.size() + 1; i < 2 * DeviceNameSlotSize; ++i)
    ASSERT_EQ(char(0xCD), list[i]) << "byte " << i << " after the second name's terminator";
  // Slots from the count on; with two names here that is slot 2 up to the end of the array.
  for (size_t i = 2 * DeviceNameSlotSize; i < list.size(); ++i)
    ASSERT_EQ(char(0xCD), list[i]) << "byte " << i << " from the third slot on";
}

// With no device the count is 0 and not one byte is written, not even an empty name or terminator
// in slot 0.
TEST(DeviceNames, NoDeviceLeavesTheArrayAsItWas) {
  ScenarioFile scenario("DeviceCount=0\r\n");
  std::vector<char> list(DeviceNameListSlots * DeviceNameSlotSize, char(0xCD));
  // A null handle is accepted for listing; see NullHandleListsTheSameAsALiveOne.
  EXPECT_EQ(0, DFUEngine_GetUSBDeviceNames(nullptr, list.data()));
  for (size_t i = 0; i < list.size(); ++i) ASSERT_EQ(char(0xCD), list[i]) << "byte " << i;
}

// One oversized case: the scenario keys, the count the export must return, and the names expected
// in the first slots.
struct NameBoundRow {
  const char* name;
  std::string keys;
  int expectedCount;
  std::vector<std::string> expectedSlots;  // leading slots to compare
};

TEST(DeviceNames, OversizedListsStayWithinSlotsAndCapacity) {
  std::string thirty = "DeviceCount=30\r\n";
  // Builds Device1=dev1 through Device30=dev30, six more than the slots the export may fill.
  for (int n = 1; n <= 30; ++n) thirty += "Device" + std::to_string(n) + "=dev" + std::to_string(n) + "\r\n";
  const NameBoundRow rows[] = {
      {"name of 300 bytes", "DeviceCount=2\r\nDevice1=" + std::string(300, 'L') + "\r\nDevice2=Next\r\n", 2,
       {std::string(255, 'L'), "Next"}},
      {"30 devices for 24 slots", thirty, 24, {"dev1", "dev2"}},
  };
  for (const NameBoundRow& row : rows) {
    SCOPED_TRACE(row.name);
    ScenarioFile scenario(row.keys);
    const size_t capacity = DeviceNameListSlots * DeviceNameSlotSize;
    // Two spare slots past the capacity, all 0xCD, turn a write beyond the last slot into a failed
    // comparison instead of a write outside the array.
    std::vector<char> list(capacity + 2 * DeviceNameSlotSize, char(0xCD));
    const int32_t count = DFUEngine_GetUSBDeviceNames(nullptr, list.data());
    EXPECT_EQ(row.expectedCount, count);
    for (size_t i = 0; i < row.expectedSlots.size(); ++i)
      EXPECT_EQ(row.expectedSlots[i], Slot(list, int(i))) << "slot " << i;
    // Each reported slot must hold a terminator inside its own bytes; for the 300-byte name this
    // proves it was cut to 255 plus terminator and not run into slot 1.
    for (int i = 0; i < count; ++i)
      EXPECT_NE(nullptr, std::memchr(&list[size_t(i) * DeviceNameSlotSize], '\0', DeviceNameSlotSize))
          << "slot " << i << " has no terminator";
    // Only the pattern may remain past capacity; the count is capped at 24 even though 30 devices
    // were listed.
    for (size_t i = capacity; i < list.size(); ++i)
      ASSERT_EQ(char(0xCD), list[i]) << "byte " << i << " beyond 24 slots written";
  }
}

TEST(DeviceNames, NullHandleListsTheSameAsALiveOne) {
  ScenarioFile scenario("DeviceCount=2\r\nDevice1=First\r\nDevice2=Second\r\n");
  // Both buffers start zeroed, so the whole-vector comparison below also covers the bytes after
  // each terminator.
  std::vector<char> live(DeviceNameListSlots * DeviceNameSlotSize, '\0');
  std::vector<char> none(live.size(), '\0');
  DfuEngineHandle engine = DFUEngine_Create();
  const int32_t liveCount = DFUEngine_GetUSBDeviceNames(engine, live.data());
  // The live engine is gone before the null-handle call; listing with nullptr does not depend on
  // any engine existing.
  DFUEngine_Destroy(engine);
  EXPECT_EQ(liveCount, DFUEngine_GetUSBDeviceNames(nullptr, none.data()));
  EXPECT_EQ(2, liveCount);
  EXPECT_TRUE(live == none);
}

// ---- the file check ---------------------------------------------------------

struct Outputs {
  // Outputs of one file check: the verdict, the text up to its terminator, and vendor, product,
  // release in that order.
  bool verdict = false;
  std::string description;
  // 0xDEADBEEF tells an output left alone apart from one the export set to 0, which the invalid
  // rows expect.
  uint32_t numbers[3] = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
};

// The description buffer is filled with a pattern first: the text is written
// up to its terminator and no further, since the caller's buffer may be no
// larger than the text.
Outputs Check(DfuEngineHandle engine, const std::string& path) {
  Outputs out;
  // 256 bytes: room for a 255-byte description and its terminator.
  char description[256];
  std::memset(description, 0xCD, sizeof description);
  out.verdict = DFUEngine_IsDFUFileValid(engine, path.c_str(), description, &out.numbers[0],
                                         &out.numbers[1], &out.numbers[2]);
  // Looks for the terminator only inside the buffer; a text written without one, or nothing
  // written at all, leaves no 0 byte among the 0xCD pattern.
  const char* end = static_cast<const char*>(std::memchr(description, '\0', sizeof description));
  if (!end) {
    ADD_FAILURE() << "no terminator in the description";
    return out;
  }
  out.description.assign(description, size_t(end - description));
  // Every byte after the terminator must still hold the pattern; the first changed byte is
  // reported and the scan stops.
  for (const char* p = end + 1; p < description + sizeof description; ++p)
    if (*p != char(0xCD)) {
      ADD_FAILURE() << "byte " << (p - description) << " after the terminator of \"" << out.description
                    << "\" was written";
      break;
    }
  return out;
}

// Keeps the low byte of each wide character, which gives the same text only for ASCII; used on
// paths built from ASCII names.
std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

struct FileRow {
  const char* name;
  std::vector<uint8_t> bytes;  // empty: no file at all
  bool verdict;
  std::string description;
  uint32_t vendor, product, release;
};

// Takes the bytes by value and changes one counted from the end: fromEnd 5 on a 100-byte file sets
// index 95. In a DFU suffix, 5 from the end is the length byte just before the 4-byte CRC, and 6
// from the end is the last byte of the signature.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t fromEnd, uint8_t value) {
  bytes[bytes.size() - fromEnd] = value;
  return bytes;
}

TEST(FileCheck, VerdictAndAllFourOutputsPerFile) {
  const std::vector<uint8_t> good = dfufile::Build(Firmware(L"Tarn Wick VOLMARIX RX V1.05"));
  dfufile::Contents badCrc = Firmware(L"Tarn Wick corrupt");
  badCrc.corruptCrc = true;
  dfufile::Contents otherIds = Firmware(L"other device");
  otherIds.vendor = 0x1234;
  otherIds.product = 0x5678;
  otherIds.release = 0x0200;
  // A corrupt CRC or a wrong suffix length still yields description and numbers; a missing
  // signature keeps the description but zeroes the numbers; a file too short for a suffix, or none
  // at all, gives an empty text and zeroes.
  const FileRow rows[] = {
      {"valid file", good, true, "Tarn Wick VOLMARIX RX V1.05", 0x1209, 0x0001, 0x0105},
      {"numbers in vendor, product, release order", dfufile::Build(otherIds), true, "other device",
       0x1234, 0x5678, 0x0200},
      {"corrupt CRC still gives description and numbers", dfufile::Build(badCrc), false,
       "Tarn Wick corrupt", 0x1209, 0x0001, 0x0105},
      {"suffix length not 16", Patched(good, 5, 17), false, "Tarn Wick VOLMARIX RX V1.05", 0x1209,
       0x0001, 0x0105},
      {"no DFU signature", Patched(good, 6, 'X'), false, "Tarn Wick VOLMARIX RX V1.05", 0, 0, 0},
      {"shorter than a suffix", std::vector<uint8_t>(10, 0x55), false, "", 0, 0, 0},
      {"no such file", {}, false, "", 0, 0, 0},
  };
  Files files;
  ScenarioFile scenario("");
  DfuEngineHandle engine = DFUEngine_Create();
  // Each row writes its own file name, check0.dfu, check1.dfu and so on, so no row reads another
  // row's bytes.
  int n = 0;
  for (const FileRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::wstring name = L"check" + std::to_wstring(n++) + L".dfu";
    const std::string path =
        row.bytes.empty() ? TempPath("missing.dfu") : Narrow(files.Write(name, row.bytes));
    const Outputs got = Check(engine, path);
    EXPECT_EQ(row.verdict, got.verdict);
    EXPECT_EQ(row.description, got.description);
    EXPECT_EQ(row.vendor, got.numbers[0]);
    EXPECT_EQ(row.product, got.numbers[1]);
    EXPECT_EQ(row.release, got.numbers[2]);
    // The same file checked with a null handle must match the live engine's verdict, text and
    // release number.
    const Outputs none = Check(nullptr, path);
    EXPECT_EQ(got.verdict, none.verdict) << "null handle";
    EXPECT_EQ(got.description, none.description) << "null handle";
    EXPECT_EQ(got.numbers[2], none.numbers[2]) << "null handle";
  }
  DFUEngine_Destroy(engine);
}

TEST(FileCheck, NullOutputsAreLeftOut) {
  Files files;
  const std::string valid = Narrow(files.Write(L"valid.dfu", dfufile::Build(Firmware(L"Tarn Wick"))));
  dfufile::Contents bad = Firmware(L"Tarn Wick");
  bad.corruptCrc = true;
  const std::string rejected = Narrow(files.Write(L"bad.dfu", dfufile::Build(bad)));
  // Each flag says whether that output is passed in; false hands the export nullptr for it.
  struct Row {
    const char* name;
    bool text, n1, n2, n3;
  };
  const Row rows[] = {{"all null", false, false, false, false},
                      {"only the text", true, false, false, false},
                      {"only the second number", false, false, true, false},
                      {"text null, numbers given", false, true, true, true}};
  for (const std::string& path : {valid, rejected}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (path == valid ? ", valid file" : ", rejected file"));
      // "unchanged" and the 7s show which outputs were left alone.
      char text[256] = "unchanged";
      uint32_t n[3] = {7, 7, 7};
      const bool verdict = DFUEngine_IsDFUFileValid(nullptr, path.c_str(), row.text ? text : nullptr,
                                                    row.n1 ? &n[0] : nullptr, row.n2 ? &n[1] : nullptr,
                                                    row.n3 ? &n[2] : nullptr);
      // The verdict depends only on the file, never on which outputs were passed; the rejected
      // file differs from the valid one only in its CRC.
      EXPECT_EQ(path == valid, verdict);
      EXPECT_STREQ(row.text ? "Tarn Wick" : "unchanged", text);
      // A given number is written even for the rejected file, with the same ids as the valid one,
      // since Firmware fixes them for both.
      EXPECT_EQ(row.n1 ? 0x1209u : 7u, n[0]);
      EXPECT_EQ(row.n2 ? 0x0001u : 7u, n[1]);
      EXPECT_EQ(row.n3 ? 0x0105u : 7u, n[2]);
    }
  }
}

TEST(FileCheck, OversizedDescriptionIsCutTo255Bytes) {
  Files files;
  // 10 ASCII characters plus 1000 'x', far beyond the 255 bytes the text may take.
  const std::wstring longText = L"Tarn Wick " + std::wstring(1000, L'x');
  const std::string path = Narrow(files.Write(L"long.dfu", dfufile::Build(Firmware(longText))));
  // 400 bytes, more than the export may use, so any write past 256 bytes stays inside the array
  // and is caught by the loop below.
  char text[400];
  std::memset(text, 0xCD, sizeof text);
  EXPECT_TRUE(DFUEngine_IsDFUFileValid(nullptr, path.c_str(), text, nullptr, nullptr, nullptr));
  // ASCII text, so 255 characters are 255 bytes; the terminator follows at index 255.
  EXPECT_EQ(Narrow(longText.substr(0, 255)), std::string(text));
  // From 256 on: index 255 holds the terminator and must not be checked against the pattern.
  for (size_t i = 256; i < sizeof text; ++i) ASSERT_EQ(char(0xCD), text[i]) << "byte " << i;
}

// ---- results passed through, arguments passed on ------------------------------

TEST(Phases, ReconfigureFlagsReachTheEngineUnchangedAndInOrder) {
  // Refuse keeps each start short; the log records every engine call as one line.
  ScenarioFile scenario("PhaseMs=0\r\nProgressEvents=1\r\nReconfigure=Refuse\r\n");
  DfuEngineHandle engine = DFUEngine_Create();
  DFUEngine_StartReconfigure(engine, false, true, "C:\\fw\\a.dfu");
  DFUEngine_StartReconfigure(engine, true, false, "C:\\fw\\b.dfu");
  DFUEngine_Destroy(engine);
  const std::vector<std::string> log = scenario.LogLines();
  ASSERT_EQ(4u, log.size()) << ::testing::PrintToString(log);
  EXPECT_EQ("StartReconfigure 0 1 C:\\fw\\a.dfu", log[1]);
  EXPECT_EQ("StartReconfigure 1 0 C:\\fw\\b.dfu", log[2]);
}

struct ResultRow {
  const char* name;
  const char* keys;
  // The result each export must return for the row's scenario.
  bool open, reconfigure, download, manifest, upload;
};

TEST(Phases, EachExportReturnsTheEnginesOwnResult) {
  // A device that does not open makes every later call fail; otherwise a refusal changes only its
  // own phase's result and leaves the others true.
  const ResultRow rows[] = {
      {"everything goes", "", true, true, true, true, true},
      {"device does not open", "OpenOK=0\r\n", false, false, false, false, false},
      {"reconfigure refused", "Reconfigure=Refuse\r\n", true, false, true, true, true},
      {"download refused", "Download=Refuse\r\n", true, true, false, true, true},
      {"manifest refused", "Manifest=Refuse\r\n", true, true, true, false, true},
      {"upload refused", "Upload=Refuse\r\n", true, true, true, true, false},
  };
  Files files;
  // An empty file written only to give the upload a real path.
  const std::string upload = Narrow(files.Write(L"upload.dfu", {}));
  for (const ResultRow& row : rows) {
    SCOPED_TRACE(row.name);
    // PhaseMs=0 keeps each phase short; the row's keys decide which phase is refused.
    ScenarioFile scenario(std::string("PhaseMs=0\r\nProgressEvents=2\r\n") + row.keys);
    DfuEngineHandle engine = DFUEngine_Create();
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(row.open, DFUEngine_CreateUSB(engine, "VOLMARIX RX"));
    DfuStatusRecord status;
    // Reads the status through the bridge; state 1 is taken as busy, any other value as idle.
    auto idle = [&] {
      DFUEngine_GetStatus(engine, &status);
      return status.state != 1;  // not busy
    };
    EXPECT_EQ(row.reconfigure, DFUEngine_StartReconfigure(engine, false, true, "C:\\fw.dfu"));
    // Waits for the phase to end before the next start, so each export is judged on its own and
    // not refused for a phase still running.
    ASSERT_TRUE(testsupport::WaitFor(idle));
    EXPECT_EQ(row.download, DFUEngine_StartDownload(engine, "C:\\fw.dfu"));
    ASSERT_TRUE(testsupport::WaitFor(idle));
    EXPECT_EQ(row.manifest, DFUEngine_StartManifest(engine));
    ASSERT_TRUE(testsupport::WaitFor(idle));
    EXPECT_EQ(row.upload, DFUEngine_StartUpload(engine, upload.c_str()));
    ASSERT_TRUE(testsupport::WaitFor(idle));
    DFUEngine_Destroy(engine);
  }
}

TEST(Phases, NullHandlesAreRefusedWithoutReachingTheEngine) {
  ScenarioFile scenario("");
  EXPECT_FALSE(DFUEngine_CreateUSB(nullptr, "VOLMARIX RX"));
  EXPECT_FALSE(DFUEngine_StartReconfigure(nullptr, false, true, "C:\\fw.dfu"));
  EXPECT_FALSE(DFUEngine_StartDownload(nullptr, "C:\\fw.dfu"));
  EXPECT_FALSE(DFUEngine_StartUpload(nullptr, "C:\\fw.dfu"));
  EXPECT_FALSE(DFUEngine_StartManifest(nullptr));
  DfuStatusRecord record;
  // Any write by GetStatus would change this pattern; percent still reading 0x5A5A5A5A shows the
  // record was left as it was.
  std::memset(&record, 0x5A, sizeof record);
  DFUEngine_GetStatus(nullptr, &record);
  EXPECT_EQ(0x5A5A5A5A, record.percent);
  DFUEngine_Destroy(nullptr);
  // An empty log means no null-handle call, not even Destroy, reached the engine.
  EXPECT_TRUE(scenario.LogLines().empty()) << ::testing::PrintToString(scenario.LogLines());
}

TEST(Phases, InitDllCallsTheEngine) {
  ScenarioFile scenario("");
  DFUEngine_InitDLL();
  EXPECT_EQ(std::vector<std::string>{"InitDLL"}, scenario.LogLines());
}

// ---- notifications through the bridge --------------------------------------------

struct Delivered {
  // One notification as the client saw it: its kind, a copy of the record, and the thread that
  // called.
  DfuEventKind kind;
  DfuStatusRecord record;
  DWORD thread;
};
// The client runs on the engine's thread while the test thread reads the list, so both sides take
// this lock.
std::mutex deliveredLock;
std::vector<Delivered> delivered;

// Copies the record and the caller's thread id into the list under the lock, so the checks can
// read them after the call returns.
void Client(DfuEventKind kind, const DfuStatusRecord* record) {
  std::lock_guard<std::mutex> hold(deliveredLock);
  delivered.push_back({kind, *record, GetCurrentThreadId()});
}

// Swaps the list out under the lock, returning what arrived so far and leaving it empty for the
// next phase.
std::vector<Delivered> TakeDelivered() {
  std::lock_guard<std::mutex> hold(deliveredLock);
  std::vector<Delivered> out;
  out.swap(delivered);
  return out;
}

// True once the latest event is a completion; the wait predicate for a whole phase.
bool CompletionDelivered() {
  std::lock_guard<std::mutex> hold(deliveredLock);
  return !delivered.empty() && delivered.back().kind == DfuEventComplete;
}

// The one registration of this process: a whole phase, then a failing one.
TEST(Notifications, PhasesReachTheClientFromTheEngineThread) {
  // 60 ms per phase with five progress events, long enough that the notifications arrive after
  // StartDownload returns.
  ScenarioFile scenario("PhaseMs=60\r\nProgressEvents=5\r\n");
  Files files;
  const std::string firmware = Narrow(files.Write(L"notify.dfu", dfufile::Build(Firmware(L"Tarn Wick"))));
  DfuEngineHandle engine = DFUEngine_Create();
  DFUEngine_SetCallback(engine, Client);
  EXPECT_EQ(&Client, DFUEngine_GetCallback(engine));
  ASSERT_TRUE(DFUEngine_CreateUSB(engine, "VOLMARIX RX"));

  ASSERT_TRUE(DFUEngine_StartDownload(engine, firmware.c_str()));
  ASSERT_TRUE(testsupport::WaitFor(CompletionDelivered));
  std::vector<Delivered> events = TakeDelivered();
  // ASSERT stops here on a wrong count, since the indexed checks below need all seven events.
  ASSERT_EQ(7u, events.size()) << "notify, five progress events, completion";
  EXPECT_EQ(DfuEventNotify, events[0].kind);
  for (size_t i = 1; i < 6; ++i) {
    EXPECT_EQ(DfuEventProgress, events[i].kind) << "event " << i;
    // Progress rises in equal steps: event i carries i*20, so events 1 to 5 read 20, 40, 60, 80,
    // 100.
    EXPECT_EQ(int32_t(i * 20), events[i].record.percent) << "event " << i;
  }
  EXPECT_EQ(10, events[5].record.operation) << "download_verify at the end";
  EXPECT_EQ(events[5].record.bytesTotal, events[5].record.bytesDone);
  const DfuStatusRecord& done = events[6].record;
  EXPECT_EQ(DfuEventComplete, events[6].kind);
  EXPECT_EQ(0, done.resultCode);
  EXPECT_EQ(100, done.percent);
  // No event may arrive on the test's own thread; every one comes from the engine's.
  for (const Delivered& e : events) EXPECT_NE(GetCurrentThreadId(), e.thread);

  DfuStatusRecord status;
  std::memset(&status, 0x5A, sizeof status);
  DFUEngine_GetStatus(engine, &status);
  // GetStatus after the phase must return, byte for byte, the record the completion carried.
  EXPECT_EQ(0, std::memcmp(&status, &done, sizeof status)) << "the status after the completion";

  // The scenario is rewritten under the same engine: the manifest fails with result 1, operation
  // 9, sub-operation 0, all checked below.
  scenario.Rewrite("PhaseMs=0\r\nProgressEvents=4\r\nManifest=Fail 1 9 0 Sync\r\n");
  ASSERT_TRUE(DFUEngine_StartManifest(engine));
  // No wait: with Sync the completion has already arrived when StartManifest returns.
  events = TakeDelivered();
  ASSERT_FALSE(events.empty()) << "Sync: the completion comes before the start call returns";
  EXPECT_EQ(DfuEventComplete, events.back().kind);
  EXPECT_EQ(1, events.back().record.resultCode);
  EXPECT_EQ(9, events.back().record.operation);
  EXPECT_EQ(0, events.back().record.subOperation);
  DFUEngine_Destroy(engine);
  // GetCallback still answers for a destroyed handle; the registration is the process's, not the
  // engine's.
  EXPECT_EQ(&Client, DFUEngine_GetCallback(engine)) << "the registration outlives its engine";
}

// ---- the code-page rule --------------------------------------------------------

// Texts outside ASCII, with their bytes in one pair of ANSI and OEM code pages.
struct CodePageCase {
  // The ANSI and OEM code pages this case applies to; Current picks the case whose pair matches
  // the process.
  UINT ansi, oem;
  std::wstring device;          // as the engine lists it
  std::string deviceOem;        // as its slot holds it
  std::string deviceAnsi;       // as the program hands it back
  std::wstring description;
  std::string descriptionOem;
  std::wstring tail;            // two characters outside ASCII
  std::string tailOem;          // the first of them, the only one that fits after 254 bytes
  std::string fileAnsi;         // a file name
  std::wstring fileWide;
  std::string oneCharAnsi;      // one character for an oversized path
  wchar_t oneCharWide;
  wchar_t bestFit;              // a character the OEM code page lacks but maps by best fit
  std::string bestFitOem;       // what the code page's best-fit table gives for it
};

// One case for each supported pair of code pages; the byte strings are the expected encodings of
// the wide texts beside them.
const CodePageCase kCodePageCases[] = {
    {1252, 437, L"Ger\u00E4t \u00DC", "Ger\x84t \x9A", "Ger\xE4t \xDC", L"Tarn Wick caf\u00E9 \u03A9",
     "Tarn Wick caf\x82 \xEA", L"\u00E4\u00E4", "\x84", "\xDC" "bung.dfu", L"\u00DC" L"bung.dfu",
     "\xE9", L'\u00E9', L'\u0100', "A"},
    {932, 932, L"\u30D5\u30A1\u30FC\u30E0", "\x83\x74\x83\x40\x81\x5B\x83\x80",
     "\x83\x74\x83\x40\x81\x5B\x83\x80", L"Tarn Wick \u65E5\u672C", "Tarn Wick \x93\xFA\x96\x7B",
     L"\u65E5\u672C", "", "\x93\xFA\x96\x7B.dfu", L"\u65E5\u672C.dfu", "\x93\xFA", L'\u65E5',
     L'\u00A5', "\x5C"},
};

// The case for this process's code pages; fails when there is none, or when
// Wine was asked for Japanese and did not give its code page.
const CodePageCase* Current() {
  // Only a Japanese LANG is checked against its code page; any other LANG falls through to the
  // table look-up.
  const char* lang = std::getenv("LANG");
  if (lang && std::strncmp(lang, "ja_JP", 5) == 0 && GetACP() != 932) {
    ADD_FAILURE() << "LANG=" << lang << " but the ANSI code page is " << GetACP();
    return nullptr;
  }
  for (const CodePageCase& c : kCodePageCases)
    if (c.ansi == GetACP() && c.oem == GetOEMCP()) return &c;
  ADD_FAILURE() << "no case for ANSI " << GetACP() << " / OEM " << GetOEMCP();
  return nullptr;
}

TEST(CodePage, DeviceNameLeavesInOemAndOpensFromAnsi) {
  const CodePageCase* c = Current();
  if (!c) return;
  // The scenario holds the name in UTF-8; the engine lists it as wide text.
  ScenarioFile scenario("DeviceCount=1\r\nDevice1=" + Utf8(c->device) + "\r\n");
  std::vector<char> list(DeviceNameListSlots * DeviceNameSlotSize, '\0');
  EXPECT_EQ(1, DFUEngine_GetUSBDeviceNames(nullptr, list.data()));
  // Compared as hex so a mismatch prints the bytes rather than text the console may not show.
  EXPECT_EQ(Hex(c->deviceOem), Hex(Slot(list, 0)));
  DfuEngineHandle engine = DFUEngine_Create();
  // The name is handed back in ANSI, not in the OEM form the slot held; the export must turn it
  // into the engine's wide name.
  EXPECT_TRUE(DFUEngine_CreateUSB(engine, c->deviceAnsi.c_str())) << "the engine got another name";
  DFUEngine_Destroy(engine);
  const std::vector<std::string> log = scenario.LogLines();
  // The engine logs the wide name it received in UTF-8; finding the listed name shows the ANSI
  // form turned back into the same characters.
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "CreateUSB " + Utf8(c->device)))
      << ::testing::PrintToString(log);
}

TEST(CodePage, DescriptionLeavesInOemWithWholeCharacters) {
  const CodePageCase* c = Current();
  if (!c) return;
  Files files;
  struct Row {
    const char* name;
    std::wstring text;
    std::string expected;
  };
  // The cut row fills 254 bytes with 'a', leaving one byte: a single-byte character fits, while a
  // double-byte one is left out whole rather than split, so its expected tail is empty.
  const Row rows[] = {
      {"outside ASCII", c->description, c->descriptionOem},
      {"cut after 255 bytes", std::wstring(254, L'a') + c->tail, std::string(254, 'a') + c->tailOem},
      {"character mapped by best fit", L"Tarn Wick " + std::wstring(1, c->bestFit),
       "Tarn Wick " + c->bestFitOem},
      {"character without a mapping: the default character", L"Tarn Wick \u0E01", "Tarn Wick ?"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path =
        Narrow(files.Write(L"cp" + std::to_wstring(n++) + L".dfu", dfufile::Build(Firmware(row.text))));
    char text[300];
    std::memset(text, 0xCD, sizeof text);
    EXPECT_TRUE(DFUEngine_IsDFUFileValid(nullptr, path.c_str(), text, nullptr, nullptr, nullptr));
    EXPECT_EQ(Hex(row.expected), Hex(text));
    // Index 256 is past the longest text and its terminator, so it must keep the pattern.
    EXPECT_EQ(char(0xCD), text[256]);
  }
}

TEST(CodePage, PathReachesTheEngineAsTheSameCharacters) {
  const CodePageCase* c = Current();
  if (!c) return;
  // Wine can name a file outside ASCII only where the host's locale can; the
  // engine's log shows the wide path in any case.
  const std::wstring wide = Wide(TempPath("")) + c->fileWide;
  const bool made =
      dfufile::WriteWholeFile(wide.c_str(), dfufile::Build(Firmware(L"Tarn Wick")));
  // The same path in ANSI bytes, the form the export receives.
  const std::string ansi = TempPath("") + c->fileAnsi;
  ScenarioFile scenario("");
  const bool verdict =
      DFUEngine_IsDFUFileValid(nullptr, ansi.c_str(), nullptr, nullptr, nullptr, nullptr);
  // The verdict is checked only when the file exists; the file is then removed, since no Files
  // object owns it.
  if (made) {
    EXPECT_TRUE(verdict) << "the engine did not find the file by its widened name";
    DeleteFileW(wide.c_str());
  }
  const std::vector<std::string> log = scenario.LogLines();
  // The check reaches the engine once, with the widened path logged in UTF-8.
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ("IsDFUFileValid " + Utf8(wide), log[0]);
}

// A text of 511 wide characters reaches the engine whole. One of 512 does not
// fit the export's buffer and is refused without reaching the engine: cut, a
// path could name another, existing file.
TEST(CodePage, TextsThatDoNotFitAreRefusedWithoutReachingTheEngine) {
  const CodePageCase* c = Current();
  if (!c) return;
  // One export under test: the prefix its engine log line starts with, and a call passing the text
  // as its path or name.
  struct Export {
    const char* logged;  // the engine's log line before the text
    std::function<bool(DfuEngineHandle, const char*)> call;
  };
  const Export exports[] = {
      {"CreateUSB ", [](DfuEngineHandle e, const char* t) { return DFUEngine_CreateUSB(e, t); }},
      {"StartReconfigure 0 1 ",
       [](DfuEngineHandle e, const char* t) { return DFUEngine_StartReconfigure(e, false, true, t); }},
      {"StartDownload ", [](DfuEngineHandle e, const char* t) { return DFUEngine_StartDownload(e, t); }},
      {"StartUpload ", [](DfuEngineHandle e, const char* t) { return DFUEngine_StartUpload(e, t); }},
      {"IsDFUFileValid ",
       [](DfuEngineHandle e, const char* t) {
         return DFUEngine_IsDFUFileValid(e, t, nullptr, nullptr, nullptr, nullptr);
       }},
  };
  // 511 characters is the longest the export's buffer holds; 512 is one too many.
  for (int characters : {511, 512}) {
    std::string text = "C:\\";
    // "C:\" counts 3 characters, so characters-3 copies of the case's character bring the total to
    // 511 or 512, whatever bytes each takes in ANSI.
    for (int i = 3; i < characters; ++i) text += c->oneCharAnsi;
    // The same text as the engine should receive it.
    const std::wstring wide = L"C:\\" + std::wstring(size_t(characters - 3), c->oneCharWide);
    for (const Export& x : exports) {
      SCOPED_TRACE(std::string(x.logged) + std::to_string(characters) + " characters");
      // A fresh scenario per export and length, so the log holds this call's lines only.
      ScenarioFile scenario("");
      DfuEngineHandle engine = DFUEngine_Create();
      const bool result = x.call(engine, text.c_str());
      DFUEngine_Destroy(engine);
      std::vector<std::string> reached;
      // Keeps only lines with this export's prefix, dropping the lines other calls such as
      // creation leave.
      for (const std::string& line : scenario.LogLines())
        if (line.compare(0, std::strlen(x.logged), x.logged) == 0) reached.push_back(line);
      // At 511 the engine gets the whole text once, unchanged.
      if (characters == 511) {
        EXPECT_EQ(std::vector<std::string>{x.logged + Utf8(wide)}, reached);
      } else {
        // At 512 the export returns false and the engine logs no line with this prefix.
        EXPECT_FALSE(result);
        EXPECT_TRUE(reached.empty()) << "the engine got " << reached.size() << " line(s)";
      }
    }
  }
}

// A path that does not fit gives the file check's outputs for an invalid file.
TEST(FileCheck, APathThatDoesNotFitGivesTheOutputsOfAnInvalidFile) {
  Files files;
  const std::string valid = Narrow(files.Write(L"fits.dfu", dfufile::Build(Firmware(L"Tarn Wick"))));
  // The same file behind enough "." steps to pass 511 characters.
  std::string longPath = valid.substr(0, valid.find_last_of('\\'));
  while (longPath.size() < 520) longPath += "\\.";
  // Appends the backslash and the file name.
  longPath += valid.substr(valid.find_last_of('\\'));
  ScenarioFile scenario("");
  char text[256];
  // "left over" and the 7s show that a refused path still clears the text and zeroes each number.
  std::strcpy(text, "left over");
  uint32_t n[3] = {7, 7, 7};
  EXPECT_FALSE(DFUEngine_IsDFUFileValid(nullptr, longPath.c_str(), text, &n[0], &n[1], &n[2]));
  EXPECT_STREQ("", text);
  EXPECT_EQ(0u, n[0]);
  EXPECT_EQ(0u, n[1]);
  EXPECT_EQ(0u, n[2]);
  // The empty log shows the path was refused before reaching the engine, not checked and found
  // invalid.
  EXPECT_TRUE(scenario.LogLines().empty()) << ::testing::PrintToString(scenario.LogLines());
}

}  // namespace
