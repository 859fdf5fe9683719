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

static_assert(std::atomic<bool>::is_always_lock_free, "flag must be lock-free");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "counters must be lock-free");
static_assert(std::atomic<void*>::is_always_lock_free, "queue links must be lock-free");

const ProgressHandover::WakeCalls kSystemCalls = {&PostMessageA, &SetTimer, &CreateWindowExA};
std::atomic<const ProgressHandover::WakeCalls*> calls{&kSystemCalls};

const ProgressHandover::WakeCalls& Calls() { return *calls.load(std::memory_order_acquire); }

}  // namespace

void ProgressHandover::SetWakeCalls(const WakeCalls* replacement) {
  calls.store(replacement ? replacement : &kSystemCalls, std::memory_order_release);
}

ProgressHandover::ProgressHandover(Sink sink, void* context)
    : sink_(sink), context_(context), head_(nullptr), tail_(nullptr) {
  Node* dummy = new Node;
  head_.store(dummy, std::memory_order_relaxed);
  tail_ = dummy;
  CreateWakeWindow();
}

ProgressHandover::~ProgressHandover() {
  if (HWND wnd = wnd_.load()) DestroyWindow(wnd);
  Node* node = tail_;
  while (node) {
    Node* next = node->next.load(std::memory_order_acquire);
    delete node;
    node = next;
  }
}

void ProgressHandover::CreateWakeWindow() {
  HINSTANCE module = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = module;
  wc.lpszClassName = kWindowClass;
  RegisterClassA(&wc);  // already registered by an earlier instance: fine
  // Without the window no wake-up can be posted; the owner's tick delivers
  // meanwhile, and each turn tries to make the window again.
  wnd_.store(Calls().createWindow(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, this),
             std::memory_order_release);
}

bool ProgressHandover::Push(int32_t percent, int32_t operation) {
  Node* node = new (std::nothrow) Node;
  if (!node) return false;
  node->percent = percent;
  node->operation = operation;
  // Counted before it is linked: a completion noted after this push, on any
  // thread, then takes a mark that covers this event.
  pushed_.fetch_add(1, std::memory_order_acq_rel);
  Node* prev = head_.exchange(node, std::memory_order_acq_rel);
  prev->next.store(node, std::memory_order_release);
  // Only an event that finds no turn on its way wakes the GUI thread. A post
  // that fails leaves none on its way, so the next event tries again.
  const HWND wnd = wnd_.load(std::memory_order_acquire);
  if (!turnDue_.exchange(true, std::memory_order_acq_rel) &&
      !(wnd && Calls().post(wnd, kWakeMessage, 0, 0)))
    turnDue_.exchange(false, std::memory_order_acq_rel);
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

// One turn of delivery. Its end runs however the sink returns: the flag is
// restored, and when events remain a resume timer is armed.
class ProgressHandover::Turn {
 public:
  explicit Turn(ProgressHandover& h) : h_(h) {
    h_.delivering_ = true;
    if (!h_.wnd_.load()) h_.CreateWakeWindow();
    if (HWND wnd = h_.wnd_.load()) KillTimer(wnd, kResumeTimer);
  }
  ~Turn() {
    // Events remain, and the flag still says a turn is due, so no producer
    // posts for them: resume by timer. Without one, the owner's tick goes on.
    if (stoppedEarly_) {
      const HWND wnd = h_.wnd_.load();
      if (wnd) Calls().setTimer(wnd, kResumeTimer, USER_TIMER_MINIMUM, nullptr);
    }
    h_.delivering_ = false;
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  // Set before the sink runs and cleared once the turn has ended normally,
  // so that a sink's exception also leaves the rest to a resume.
  bool stoppedEarly_ = false;

 private:
  ProgressHandover& h_;
};

void ProgressHandover::DeliverWaiting() {
  if (delivering_) return;
  Turn turn(*this);
  const DWORD start = GetTickCount();
  unsigned count = 0;
  int32_t percent, operation;
  for (;;) {
    while (Pop(&percent, &operation)) {
      // The event is taken: it counts as delivered even if the sink throws.
      delivered_.fetch_add(1, std::memory_order_relaxed);
      turn.stoppedEarly_ = true;
      sink_(context_, percent, operation);
      turn.stoppedEarly_ = false;
      if (++count % kCheckEvery == 0 &&
          (GetTickCount() - start >= kTurnMs || HIWORD(GetQueueStatus(QS_TIMER | QS_INPUT)))) {
        turn.stoppedEarly_ = true;
        return;
      }
    }
    // Only a drained queue lets producers post again: under a lasting flood
    // the flag stays set, so no wake-up message ever crowds out the timers.
    // An event linked just before the flag was cleared found it still set
    // and posted nothing: look once more.
    turnDue_.exchange(false, std::memory_order_acq_rel);
    if (!tail_->next.load(std::memory_order_acquire)) return;
  }
}

LRESULT CALLBACK ProgressHandover::WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* self = reinterpret_cast<ProgressHandover*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
  if (self && (msg == kWakeMessage || (msg == WM_TIMER && wp == kResumeTimer))) {
    // No exception may unwind through the system's message dispatch. The
    // sink's owner reports its own failures; here the turn has been settled
    // and the next one goes on with the events after the failed one.
    try {
      self->DeliverWaiting();
    } catch (...) {
    }
    return 0;
  }
  return DefWindowProcA(wnd, msg, wp, lp);
}
