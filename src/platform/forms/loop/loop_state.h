// What the event loop and the timers share inside the library.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "ostrel/forms/event_loop.h"

namespace ostrel::forms::detail {

struct LoopState;

// The part of a timer that the loop sees. The loop only ever touches timers that are still
// registered with it, so a timer destroyed inside a handler is never reached again.
struct TimerCore {
  LoopState* loop = nullptr;  // null once the thread's loop is gone
  uint64_t serial = 0;        // tells timers apart even when an address is reused
  bool enabled = false;
  uint32_t interval_ms = 0;
  EventLoop::Clock::time_point deadline{};
  std::function<void()> handler;
};

struct LoopState {
  std::vector<EventLoop::Task> tasks;
  std::vector<TimerCore*> armed;  // armed timers, in the order they were armed
  std::vector<TimerCore*> all;    // every timer made on this thread
  EventLoop::Task pump_hook;
  std::function<void(uint64_t serial)> timer_hook;  // after each tick's handler
  std::function<void(std::exception_ptr)> failure_handler;
  uint64_t next_serial = 1;

  // The fast path of DoEvents: three loads and no clock.
  bool nothing_to_do() const { return tasks.empty() && armed.empty() && !pump_hook; }

  void arm(TimerCore& timer, EventLoop::Clock::time_point now);
  void disarm(TimerCore& timer);
  void forget(TimerCore& timer);  // the timer is being destroyed
  void run_due();
  void report(std::exception_ptr failure);
  // The earliest time at which an armed timer can tick; max() when none can.
  EventLoop::Clock::time_point next_deadline() const;
};

}  // namespace ostrel::forms::detail

namespace ostrel::forms {
struct EventLoop::State : detail::LoopState {};
}  // namespace ostrel::forms
