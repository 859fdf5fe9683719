// Carries the engine's progress events from whatever thread the engine
// notifies on to the GUI thread: in arrival order, none lost, without a lock,
// and without the notifying thread ever waiting for the GUI.
//
// How it works. Each event becomes one node of an unbounded multi-producer,
// single-consumer linked queue: a producer links its node with one atomic
// exchange, so producers never wait for each other or for the GUI thread. A
// signed count of undelivered events tells a producer whether the queue was
// empty; only the event that takes it from 0 to 1 posts a wake-up message to
// a hidden window of the GUI thread. However many events arrive, the message
// queue holds at most one of ours, so it can neither overflow nor crowd out
// the window's other messages.
// The GUI thread delivers in turns of at most 20 ms and stops
// early when a timer or input is due. It resumes from a short timer, not from
// another posted message: posted messages are always taken before WM_TIMER,
// so reposting under a flood would starve the window's own timers.
#pragma once

#include <windows.h>

#include <atomic>
#include <stdint.h>

class ProgressHandover {
 public:
  // Called on the GUI thread for each event, in arrival order.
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
  HWND WakeWindow() const { return wnd_; }
  static const UINT kWakeMessage = WM_APP + 0x4B1;

 private:
  struct Node {
    std::atomic<Node*> next{nullptr};
    int32_t percent = 0;
    int32_t operation = 0;
  };

  static LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  void Deliver();
  bool Pop(int32_t* percent, int32_t* operation);

  Sink sink_;
  void* context_;
  HWND wnd_ = nullptr;
  bool delivering_ = false;  // GUI thread only: no nested turn from a modal loop
  // Producers exchange the newest node into head_; the GUI thread owns tail_,
  // a consumed node that serves as the queue's dummy.
  std::atomic<Node*> head_;
  Node* tail_;
  std::atomic<int32_t> undelivered_{0};
  std::atomic<uint32_t> pushed_{0};
  std::atomic<uint32_t> delivered_{0};
  std::atomic<uint32_t> completionMark_{0};
};
