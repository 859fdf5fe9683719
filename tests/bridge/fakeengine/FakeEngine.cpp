// A test-only DFUEngine.dll with the engine library's interface that records
// each call of the bridge (getters, result release, registration) in order.
#include "FakeEngine.h"

#include <cwchar>
#include <map>
#include <stdexcept>
#include <string>

namespace {
// Entries recorded since the last FakeEngine_Reset, comma-joined; the pointer FakeEngine_Calls
// returns changes with the next Record or reset.
std::string calls;
// The receiver per engine: a later SetCallback on the same engine overwrites it, and ~DFUEngine
// erases it.
std::map<const DFUEngine*, DFUEngine::Callback*> registered;
// Allocated by the first FakeEngine_SetStatus and kept after that. While it is null, GetStatus
// leaves the caller's status as it was and SetCallback sends nothing.
DFUEngine::Status* reported = nullptr;
bool notifyDuringSetCallback = false;
// Empty turns throwing off, because every member name passed to MaybeThrow is non-empty. A name
// stays set, so each later call of that member throws too.
std::string throwFrom;

// The comma goes only between entries, so a fresh log reads "GetOperation,GetBytesDone" with no
// leading comma.
void Record(const char* entry) {
  if (!calls.empty()) calls += ",";
  calls += entry;
}

// Called first thing in each member that a test may make throw.
void MaybeThrow(const char* member) {
  if (throwFrom != member) return;
  // Recorded before the throw, so a test can tell that the engine was reached even though the
  // member did nothing else.
  Record(("throw " + throwFrom).c_str());
  throw std::runtime_error(throwFrom);
}
}  // namespace

FAKEENGINE_API const char* FakeEngine_Calls() { return calls.c_str(); }
FAKEENGINE_API void FakeEngine_Reset() { calls.clear(); }
FAKEENGINE_API void FakeEngine_Record(const char* entry) { Record(entry); }
FAKEENGINE_API DFUEngine::Callback* FakeEngine_Registered(const DFUEngine* engine) {
  auto it = registered.find(engine);
  return it == registered.end() ? nullptr : it->second;
}
FAKEENGINE_API void FakeEngine_SetStatus(const DFUEngine::Status* status) {
  if (!reported) reported = new DFUEngine::Status;
  *reported = *status;
}
FAKEENGINE_API void FakeEngine_NotifyDuringSetCallback(int enable) {
  notifyDuringSetCallback = enable != 0;
}
// Null is stored as "", which switches throwing off.
FAKEENGINE_API void FakeEngine_ThrowFrom(const char* member) { throwFrom = member ? member : ""; }

// ---- strings (plain, unrecorded) ----
CStringX::CStringX() : text_(new wchar_t[1]()) {}
CStringX::CStringX(const wchar_t* text) : text_(nullptr) {
  if (!text) text = L"";
  text_ = new wchar_t[std::wcslen(text) + 1];
  std::wcscpy(text_, text);
}
CStringX::CStringX(const CStringX& other) : CStringX(other.text_) {}
// The copy is made before the swap, so a failed allocation leaves this string as it was. The old
// buffer is freed when the copy is destroyed.
CStringX& CStringX::operator=(const CStringX& other) {
  CStringX copy(other);
  std::swap(text_, copy.text_);
  return *this;
}
CStringX::~CStringX() { delete[] text_; }
CStringX::operator const wchar_t*() const { return text_; }
struct CStringListX::Node {
  CStringX text;
  Node* next;
};
CStringListX::POSITION::POSITION() : node_(nullptr) {}
CStringListX::POSITION::operator CStringX*() const { return node_ ? &node_->text : nullptr; }
CStringListX::CStringListX() : head_(nullptr), tail_(nullptr), count_(0) {}
CStringListX::~CStringListX() {
  while (head_) {
    Node* next = head_->next;
    delete head_;
    head_ = next;
  }
}
CStringListX::POSITION CStringListX::GetHeadPosition() const {
  POSITION p;
  p.node_ = head_;
  return p;
}
// Returns the current string and moves pos on. pos must point at a node, because a null node is
// dereferenced here.
CStringX& CStringListX::GetNext(POSITION& pos) const {
  Node* n = pos.node_;
  pos.node_ = n->next;
  return n->text;
}
void CStringListX::AddTail(const CStringX& text) {
  Node* n = new Node{text, nullptr};
  (tail_ ? tail_->next : head_) = n;
  tail_ = n;
  ++count_;
}
int CStringListX::GetCount() const { return count_; }

// ---- status classes (recorded) ----
DFUEngine::Result::Result(ResultCode code) : code_(code) {}
// Copying, assigning and destroying a Result are recorded, but constructing it from a code is not.
// The log therefore shows what the bridge does with the value GetResult returns.
DFUEngine::Result::Result(const Result& other) : code_(other.code_) { Record("Result(copy)"); }
DFUEngine::Result& DFUEngine::Result::operator=(const Result& other) {
  Record("Result=");
  code_ = other.code_;
  return *this;
}
DFUEngine::Result::~Result() { Record("~Result"); }
DFUEngine::ResultCode DFUEngine::Result::GetCode() const {
  Record("GetCode");
  return code_;
}
DFUEngine::Activity::Activity()
    : operation_(ready), bytesDone_(0), bytesTotal_(0), result_(success),
      subOperation_(no_sub_operation) {}
DFUEngine::Activity::Activity(Operation operation, int32_t bytesDone, int32_t bytesTotal,
                              ResultCode result, SubOperation subOperation)
    : operation_(operation), bytesDone_(bytesDone), bytesTotal_(bytesTotal), result_(result),
      subOperation_(subOperation) {}
// The only getter that can throw. The check comes first, so a throwing call logs "throw
// GetOperation" and no "GetOperation".
DFUEngine::Operation DFUEngine::Activity::GetOperation() const {
  MaybeThrow("GetOperation");
  Record("GetOperation");
  return operation_;
}
int32_t DFUEngine::Activity::GetBytesDone() const {
  Record("GetBytesDone");
  return bytesDone_;
}
int32_t DFUEngine::Activity::GetBytesTotal() const {
  Record("GetBytesTotal");
  return bytesTotal_;
}
DFUEngine::Result DFUEngine::Activity::GetResult() const {
  Record("GetResult");
  return Result(result_);
}
DFUEngine::SubOperation DFUEngine::Activity::GetSubOperation() const {
  Record("GetSubOperation");
  return subOperation_;
}
DFUEngine::Status::Status()
    : state(0), phase(0), sequence(0), elapsedMs(0), device(-1), percent(0) {
  Record("Status()");
}
DFUEngine::Status::~Status() { Record("~Status"); }
DFUEngine::Callback::~Callback() {}
void DFUEngine::Callback::OnNotify(int32_t, const Status&) {}
void DFUEngine::Callback::OnProgress(int32_t, const Status&) {}
void DFUEngine::Callback::OnComplete(int32_t, const Status&) {}

// ---- the engine (recorded) ----
struct DFUEngine::Impl {};
DFUEngine::DFUEngine() : impl_(nullptr) {
  MaybeThrow("DFUEngine()");
  Record("DFUEngine()");
}
DFUEngine::~DFUEngine() {
  Record("~DFUEngine");
  // Erased so that FakeEngine_Registered gives null for a destroyed engine, and a new engine at
  // the same address starts with no receiver.
  registered.erase(this);
}
bool DFUEngine::CreateUSB(const wchar_t*) {
  MaybeThrow("CreateUSB");
  return true;
}
bool DFUEngine::StartReconfigure(bool, bool, const wchar_t*) {
  MaybeThrow("StartReconfigure");
  return true;
}
bool DFUEngine::StartDownload(const wchar_t*) {
  MaybeThrow("StartDownload");
  return true;
}
bool DFUEngine::StartUpload(const wchar_t*) {
  MaybeThrow("StartUpload");
  return true;
}
bool DFUEngine::StartManifest() {
  MaybeThrow("StartManifest");
  return true;
}
void DFUEngine::SetCallback(Callback* callback) {
  MaybeThrow("SetCallback");
  Record("SetCallback");
  // The throw comes before the store, so a refused registration leaves nothing in registered.
  registered[this] = callback;
  // The notification reaches the new receiver synchronously, before SetCallback returns.
  if (notifyDuringSetCallback && reported) callback->OnNotify(0, *reported);
}
void DFUEngine::GetStatus(Status& status) const {
  MaybeThrow("GetStatus");
  Record("GetStatus");
  if (reported) status = *reported;
}
void DFUEngine::InitDLL() { MaybeThrow("InitDLL"); }
// Lists one device, then may throw: the bridge has a name in hand by then.
int DFUEngine::GetUSBDeviceNames(CStringListX& names) {
  // The name is added before the possible throw, so the bridge already holds one name when the
  // exception arrives.
  names.AddTail(CStringX(L"FAKE DEVICE"));
  MaybeThrow("GetUSBDeviceNames");
  return 0;
}
// Gives a description and numbers, then may throw: a bridge that kept them
// would hand a half-made verdict to the program.
bool DFUEngine::IsDFUFileValid(const wchar_t*, CStringX& description, unsigned& vendor,
                               unsigned& product, unsigned& release) {
  // Every output is written before the possible throw.
  description = CStringX(L"Tarn Wick partial");
  vendor = 0x1209;
  product = 0x0001;
  release = 0x0105;
  MaybeThrow("IsDFUFileValid");
  return false;
}
