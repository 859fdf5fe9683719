// Lock-free hand-over of progress events to the GUI thread (see the header).
#include "ProgressHandover.h"

#include <new>

namespace {

const char kWindowClass[] = "KaviProgressHandover";
const UINT_PTR kResumeTimer = 1;
// Longest turn of delivery before the GUI thread goes back to its messages.
const DWORD kTurnMs = 20;
// Events delivered between two looks at the clock and the message queue.
const unsigned kCheckEvery = 64;

static_assert(std::atomic<int32_t>::is_always_lock_free, "counter must be lock-free");
static_assert(std::atomic<void*>::is_always_lock_free, "queue links must be lock-free");

}  // namespace

ProgressHandover::ProgressHandover(Sink sink, void* context)
    : sink_(sink), context_(context), head_(nullptr), tail_(nullptr) {
  Node* dummy = new Node;
  head_.store(dummy, std::memory_order_relaxed);
  tail_ = dummy;

  HINSTANCE module = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = module;
  wc.lpszClassName = kWindowClass;
  RegisterClassA(&wc);  // already registered by an earlier instance: fine
  wnd_ = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, this);
}

ProgressHandover::~ProgressHandover() {
  if (wnd_) DestroyWindow(wnd_);
  Node* node = tail_;
  while (node) {
    Node* next = node->next.load(std::memory_order_acquire);
    delete node;
    node = next;
  }
}

bool ProgressHandover::Push(int32_t percent, int32_t operation) {
  Node* node = new (std::nothrow) Node;
  if (!node) return false;
  node->percent = percent;
  node->operation = operation;
  Node* prev = head_.exchange(node, std::memory_order_acq_rel);
  prev->next.store(node, std::memory_order_release);
  pushed_.fetch_add(1, std::memory_order_release);
  // Only the event that finds nothing undelivered wakes the GUI thread; any
  // later one is picked up by the turn that this wake-up (or a resume) starts.
  if (undelivered_.fetch_add(1, std::memory_order_acq_rel) == 0)
    PostMessageA(wnd_, kWakeMessage, 0, 0);
  return true;
}

uint32_t ProgressHandover::Mark() const { return pushed_.load(std::memory_order_acquire); }

bool ProgressHandover::Delivered(uint32_t mark) const {
  // Wrap-safe: counts are compared by their distance, not their size.
  return static_cast<int32_t>(delivered_.load(std::memory_order_relaxed) - mark) >= 0;
}

bool ProgressHandover::Pop(int32_t* percent, int32_t* operation) {
  Node* next = tail_->next.load(std::memory_order_acquire);
  if (!next) return false;  // empty, or a producer has not linked its node yet
  *percent = next->percent;
  *operation = next->operation;
  delete tail_;
  tail_ = next;  // the consumed node becomes the new dummy
  return true;
}

void ProgressHandover::Deliver() {
  if (delivering_) return;
  delivering_ = true;
  KillTimer(wnd_, kResumeTimer);
  const DWORD start = GetTickCount();
  int32_t count = 0;
  int32_t percent, operation;
  bool yielded = false;
  while (Pop(&percent, &operation)) {
    sink_(context_, percent, operation);
    ++count;
    delivered_.fetch_add(1, std::memory_order_relaxed);
    if (count % kCheckEvery == 0 &&
        (GetTickCount() - start >= kTurnMs || HIWORD(GetQueueStatus(QS_TIMER | QS_INPUT)))) {
      yielded = true;
      break;
    }
  }
  // Non-zero: events remain, or producers have linked events they have not
  // counted yet; either way no new wake-up will come, so resume by timer.
  int32_t left = undelivered_.fetch_sub(count, std::memory_order_acq_rel) - count;
  if (left != 0 || yielded) SetTimer(wnd_, kResumeTimer, USER_TIMER_MINIMUM, nullptr);
  delivering_ = false;
}

LRESULT CALLBACK ProgressHandover::WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<ProgressHandover*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
  if (self && (msg == kWakeMessage || (msg == WM_TIMER && wp == kResumeTimer))) {
    self->Deliver();
    return 0;
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}
