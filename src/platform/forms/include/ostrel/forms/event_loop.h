// The event loop of the user-interface thread: posted tasks and timers.
//
// One loop per thread, made on first use. DoEvents runs what is due and returns at once; with
// nothing posted and no timer armed it makes no system call and reads no clock (the monotonic
// clock is read, through the vDSO, only while a timer is armed).
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>

#include "ostrel/forms/api.h"

namespace ostrel::forms {

class OSTREL_FORMS_API EventLoop {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;

  static EventLoop& current();  // the calling thread's loop

  void post(Task task);  // runs at the next DoEvents or run step
  // Runs what is due: posted tasks, then timers whose time has come. Returns at once.
  void do_events();
  // Runs the loop for `duration`, sleeping while nothing is due.
  void run_for(std::chrono::milliseconds duration);
  // Runs until no timer is armed and nothing is posted, or `limit` has passed.
  // Returns true when it became idle.
  bool run_until_idle(std::chrono::milliseconds limit);
  bool has_armed_timers() const;
  // Milliseconds until something is due: 0 when a task is posted or a timer is due now, -1
  // when nothing is posted and no timer is armed. A foreign loop sleeps at most this long
  // before the next do_events (the C entry in ostrel/forms/loop.h).
  int64_t next_deadline_ms() const;

  // A callback run at the start of every do_events, before what is due: the point where a
  // host (or a test acting as one) gets control while a member pumps events. An empty
  // function removes it.
  void set_pump_hook(Task hook);
  // A callback run after each tick of a timer, once its handler returned, with the timer's
  // number (a host's log of what the timers did). An empty function removes it.
  void set_timer_hook(std::function<void(uint64_t timer)> hook);
  // The number of the newest timer made on this thread; 0 before the first.
  uint64_t newest_timer() const;
  // Where a task or a Timer handler that throws is reported; the loop itself goes on. By
  // default the failure is written to standard error.
  void set_failure_handler(std::function<void(std::exception_ptr)> handler);

  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

 private:
  EventLoop();
  ~EventLoop();
  friend class Timer;
  friend struct LoopHolder;
  struct State;
  State* state_;
};

// The platform's event pump: processes pending events of this thread's loop, then returns.
OSTREL_FORMS_API void DoEvents();

}  // namespace ostrel::forms
