// A scripted pump: runs a callback whenever the thread's event loop is pumped (DoEvents), so
// a test can act as the host does while a member yields to it. Removed at the end of scope.
#pragma once

#include <functional>
#include <utility>

#include "ostrel/forms/event_loop.h"

namespace ostrel::testing {

class PumpHook {
 public:
  explicit PumpHook(std::function<void()> on_pump) : on_pump_(std::move(on_pump)) {
    forms::EventLoop::current().set_pump_hook([this] {
      ++pumps_;
      if (on_pump_) on_pump_();
    });
  }
  ~PumpHook() { forms::EventLoop::current().set_pump_hook({}); }
  PumpHook(const PumpHook&) = delete;
  PumpHook& operator=(const PumpHook&) = delete;

  int pumps() const { return pumps_; }  // how many times the loop was pumped

 private:
  std::function<void()> on_pump_;
  int pumps_ = 0;
};

}  // namespace ostrel::testing
