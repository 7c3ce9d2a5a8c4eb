/*
 * Ties a timer to the event loop of the thread that creates it: the constructor registers its
 * state there under a fresh serial, enabling and disabling move that state in and out of the armed
 * list, and the loop's run_due calls the handler.
 */
#include "ostrel/forms/timer.h"

#include <utility>

#include "loop/loop_state.h"

namespace ostrel::forms {

struct Timer::State : detail::TimerCore {};

Timer::Timer() : state_(new State) {
  detail::LoopState* loop = EventLoop::current().state_;
  state_->loop = loop;
  state_->serial = loop->next_serial++;
  loop->all.push_back(state_);
}

Timer::~Timer() {
  // The loop's destructor nulls this pointer, so a timer that outlives the loop does not reach
  // into freed state.
  if (state_->loop) state_->loop->forget(*state_);
  delete state_;
}

bool Timer::Enabled() const {
  return state_->enabled;
}

void Timer::set_Enabled(bool enabled) {
  if (enabled == state_->enabled) return;  // arming an armed timer keeps its deadline
  state_->enabled = enabled;
  if (!state_->loop) return;
  if (enabled)
    state_->loop->arm(*state_, EventLoop::Clock::now());
  else
    state_->loop->disarm(*state_);
}

uint32_t Timer::Interval() const {
  return state_->interval_ms;
}

void Timer::set_Interval(uint32_t milliseconds) {
  state_->interval_ms = milliseconds;
  if (state_->enabled && state_->loop) state_->loop->arm(*state_, EventLoop::Clock::now());
}

void Timer::on_Timer(std::function<void()> handler) {
  state_->handler = std::move(handler);
}

}  // namespace ostrel::forms
