// Carries the engine's progress events from whatever thread the engine
// notifies on to the GUI thread: in arrival order, none lost, without a lock,
// and without the notifying thread ever waiting for the GUI.
//
// How it works. Each event becomes one node of an unbounded multi-producer,
// single-consumer linked queue: a producer links its node with one atomic
// exchange, so producers never wait for each other or for the GUI thread.
// A flag says whether a turn of delivery is already on its way (a wake-up
// message posted to a hidden window of the GUI thread, a turn running, or a
// resume timer); only a producer that finds none posts one, and only a turn
// that empties the queue clears it. However many events arrive, the
// message queue holds at most two of ours, so it can neither overflow nor
// crowd out the window's other messages.
// The GUI thread delivers in turns of at most 20 ms and stops early when a
// timer or input is due. It resumes from a short timer, not from another
// posted message: posted messages are always taken before WM_TIMER, so
// reposting under a flood would starve the window's own timers.
// A wake-up can still be lost (a failed post, a timer or window that could not
// be made): the owner's own periodic tick calls DeliverWaiting, so delivery
// never depends on the wake-up alone.
#pragma once

#include <windows.h>

#include <atomic>
#include <stdint.h>

class ProgressHandover {
 public:
  // Called on the GUI thread for each event, in arrival order. An exception
  // from it leaves DeliverWaiting with the event counted as delivered; the
  // events after it wait for the next turn.
  typedef void (*Sink)(void* context, int32_t percent, int32_t operation);

  // Creates the hidden wake-up window; construct on the GUI thread, which must
  // run a message loop for the events to be delivered.
  ProgressHandover(Sink sink, void* context);
  // GUI thread, after every producer has stopped; frees undelivered events.
  ~ProgressHandover();
  ProgressHandover(const ProgressHandover&) = delete;
  ProgressHandover& operator=(const ProgressHandover&) = delete;

  // Any thread. Copies the two values and returns without waiting. Returns
  // false only when no memory was left for the event (it is then dropped).
  bool Push(int32_t percent, int32_t operation);

  // GUI thread: one turn of delivery of the events waiting, as a wake-up
  // does; does nothing inside a turn already running (a modal loop in the
  // sink). Lets the sink's exception through, after settling the turn.
  void DeliverWaiting();

  // Any thread: a mark that covers every event pushed so far.
  uint32_t Mark() const;
  // GUI thread: whether every event covered by the mark has reached the sink.
  bool Delivered(uint32_t mark) const;

  // The same for the end of a phase: the completing thread notes it before it
  // publishes the completion, and the GUI thread acts on the completion only
  // once the progress that came before it has been shown.
  void NoteCompletion() { completionMark_.store(Mark(), std::memory_order_release); }
  bool CompletionDelivered() const {
    return Delivered(completionMark_.load(std::memory_order_acquire));
  }

  // The hidden window and its wake-up message (for tests that watch the
  // message queue).
  HWND WakeWindow() const { return wnd_.load(std::memory_order_acquire); }
  static const UINT kWakeMessage = WM_APP + 0x4B1;

  // The three system calls that wake-ups rely on. Tests put failing ones in
  // their place; null restores the system's.
  struct WakeCalls {
    BOOL(WINAPI* post)(HWND, UINT, WPARAM, LPARAM);
    UINT_PTR(WINAPI* setTimer)(HWND, UINT_PTR, UINT, TIMERPROC);
    HWND(WINAPI* createWindow)(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU,
                               HINSTANCE, LPVOID);
  };
  static void SetWakeCalls(const WakeCalls* calls);

 private:
  struct Node {
    std::atomic<Node*> next{nullptr};
    int32_t percent = 0;
    int32_t operation = 0;
  };
  class Turn;

  static LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  void CreateWakeWindow();
  bool Pop(int32_t* percent, int32_t* operation);

  Sink sink_;
  void* context_;
  std::atomic<HWND> wnd_{nullptr};  // written on the GUI thread, read by producers
  bool delivering_ = false;  // GUI thread only: no nested turn from a modal loop
  // Producers exchange the newest node into head_; the GUI thread owns tail_,
  // a consumed node that serves as the queue's dummy.
  std::atomic<Node*> head_;
  Node* tail_;
  // A turn is on its way: a wake-up message is queued, a turn runs, or the
  // resume timer is armed; only a turn that has drained the queue clears it.
  // Every change is an exchange, so each one carries the producers' links to
  // the turn that clears it.
  std::atomic<bool> turnDue_{false};
  // Counted before linking: a mark then covers every event linked before it.
  std::atomic<uint32_t> pushed_{0};
  std::atomic<uint32_t> delivered_{0};
  std::atomic<uint32_t> completionMark_{0};
};
