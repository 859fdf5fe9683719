// The engine library's value classes: wide strings, string lists, results,
// activities, status snapshots and the notification base class.
#include "DFUEngine.h"

#include <cwchar>

// Every copy owns its own buffer; the empty string is a one-unit buffer too,
// so the text pointer is never null.
static wchar_t* CopyText(const wchar_t* text) {
  // Null is treated as the empty string, and n counts the terminator, so the copy is always
  // terminated.
  if (!text) text = L"";
  const size_t n = std::wcslen(text) + 1;
  wchar_t* copy = new wchar_t[n];
  std::wmemcpy(copy, text, n);
  return copy;
}

CStringX::CStringX() : text_(CopyText(L"")) {}
CStringX::CStringX(const wchar_t* text) : text_(CopyText(text)) {}
CStringX::CStringX(const CStringX& other) : text_(CopyText(other.text_)) {}
// The new buffer is made before the old one is freed. If the allocation throws, the object keeps
// its old text, and assigning an object to itself is skipped entirely.
CStringX& CStringX::operator=(const CStringX& other) {
  if (this != &other) {
    wchar_t* copy = CopyText(other.text_);
    delete[] text_;
    text_ = copy;
  }
  return *this;
}
CStringX::~CStringX() { delete[] text_; }
CStringX::operator const wchar_t*() const { return text_; }

struct CStringListX::Node {
  CStringX text;
  Node* next;
};

CStringListX::POSITION::POSITION() : node_(nullptr) {}
// The end of the list converts to null. This lets a loop run while (pos) and call GetNext until
// the position runs out.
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
  POSITION pos;
  pos.node_ = head_;
  return pos;
}
// The position must not be at the end, because the node is dereferenced without a check. The call
// returns the current text and moves pos on to the next node.
CStringX& CStringListX::GetNext(POSITION& pos) const {
  Node* node = pos.node_;
  pos.node_ = node->next;
  return node->text;
}
void CStringListX::AddTail(const CStringX& text) {
  // The text is copied into the node, so the list does not depend on the caller's string living
  // on.
  Node* node = new Node{text, nullptr};
  // With no tail the list is empty, so the new node becomes the head as well.
  if (tail_)
    tail_->next = node;
  else
    head_ = node;
  tail_ = node;
  ++count_;
}
int CStringListX::GetCount() const { return count_; }

DFUEngine::Result::Result(ResultCode code) : code_(code) {}
DFUEngine::Result::Result(const Result& other) : code_(other.code_) {}
DFUEngine::Result& DFUEngine::Result::operator=(const Result& other) {
  code_ = other.code_;
  return *this;
}
DFUEngine::Result::~Result() {}
DFUEngine::ResultCode DFUEngine::Result::GetCode() const { return code_; }

DFUEngine::Activity::Activity()
    : operation_(ready), bytesDone_(0), bytesTotal_(0), result_(success),
      subOperation_(no_sub_operation) {}
DFUEngine::Activity::Activity(Operation operation, int32_t bytesDone, int32_t bytesTotal,
                              ResultCode result, SubOperation subOperation)
    : operation_(operation), bytesDone_(bytesDone), bytesTotal_(bytesTotal), result_(result),
      subOperation_(subOperation) {}
DFUEngine::Operation DFUEngine::Activity::GetOperation() const { return operation_; }
int32_t DFUEngine::Activity::GetBytesDone() const { return bytesDone_; }
int32_t DFUEngine::Activity::GetBytesTotal() const { return bytesTotal_; }
// Only the code is stored, so each call builds a new Result from it.
DFUEngine::Result DFUEngine::Activity::GetResult() const { return Result(result_); }
DFUEngine::SubOperation DFUEngine::Activity::GetSubOperation() const { return subOperation_; }

// Device -1 stands apart from any non-negative device index for a snapshot not yet filled.
DFUEngine::Status::Status()
    : state(state_idle), phase(phase_none), sequence(0), elapsedMs(0), device(-1), percent(0) {}
DFUEngine::Status::~Status() {}

DFUEngine::Callback::~Callback() {}
// The hooks do nothing by default, so a subclass overrides only the notifications it needs.
void DFUEngine::Callback::OnNotify(int32_t, const Status&) {}
void DFUEngine::Callback::OnProgress(int32_t, const Status&) {}
void DFUEngine::Callback::OnComplete(int32_t, const Status&) {}
