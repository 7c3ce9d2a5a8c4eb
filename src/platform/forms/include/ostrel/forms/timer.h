// The timer object: Enabled, Interval and its Timer event, on the thread's event loop.
#pragma once

#include <cstdint>
#include <functional>

#include "ostrel/forms/api.h"

namespace ostrel::forms {

class OSTREL_FORMS_API Timer {
 public:
  Timer();  // disarmed, Interval 0 until set
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  bool Enabled() const;
  // Arming a disarmed timer starts its interval; arming an armed timer leaves its
  // deadline as it was. Disarming cancels the pending tick. An armed timer whose Interval is
  // 0 never ticks.
  void set_Enabled(bool enabled);
  uint32_t Interval() const;  // milliseconds
  // On an armed timer a new Interval starts counting afresh from now.
  void set_Interval(uint32_t milliseconds);
  // The Timer event, raised on the loop's thread each time an armed timer's interval has run
  // out (it stays armed until the handler or someone else disarms it).
  void on_Timer(std::function<void()> handler);

 private:
  struct State;
  State* state_;
};

}  // namespace ostrel::forms
