// The C entry of the thread's event loop, for foreign loops and languages.
#include "ostrel/forms/loop.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "loop/loop_state.h"
#include "ostrel/forms/event_loop.h"

namespace ostrel::forms {

// Gives the foreign loop its sleep time: posted tasks make it 0, otherwise the earliest deadline
// decides.
int64_t EventLoop::next_deadline_ms() const {
  if (!state_->tasks.empty()) return 0;
  const auto next = state_->next_deadline();
  // With no deadline to wait for, -1 means that nothing is armed. Armed timers whose Interval is 0
  // give 0 instead, so OstrelLoopIsBusy still counts them.
  if (next == Clock::time_point::max()) return state_->armed.empty() ? -1 : 0;
  // Rounded up, so 2.3 ms left gives 3 and the host does not wake just before the deadline. A
  // deadline already past comes out negative and is raised to 0 below.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
  return std::max<int64_t>(left, 0);
}

void EventLoop::set_timer_hook(std::function<void(uint64_t timer)> hook) {
  state_->timer_hook = std::move(hook);
}

uint64_t EventLoop::newest_timer() const {
  // Serials start at 1, so after three timers next_serial is 4 and this gives 3.
  return state_->next_serial - 1;
}

}  // namespace ostrel::forms

using ostrel::forms::EventLoop;

extern "C" {

int64_t OstrelLoopNextDeadline(void) {
  return EventLoop::current().next_deadline_ms();
}

void OstrelLoopRunDue(void) {
  EventLoop::current().do_events();
}

int OstrelLoopIsBusy(void) {
  return EventLoop::current().next_deadline_ms() >= 0 ? 1 : 0;
}

void OstrelLoopRunFor(int64_t milliseconds) {
  // A negative time counts as 0, which still makes one pass of the loop.
  EventLoop::current().run_for(std::chrono::milliseconds(std::max<int64_t>(milliseconds, 0)));
}

int OstrelLoopRunUntilIdle(int64_t milliseconds) {
  const auto limit = std::chrono::milliseconds(std::max<int64_t>(milliseconds, 0));
  return EventLoop::current().run_until_idle(limit) ? 1 : 0;
}

void OstrelLoopSetPumpHook(OstrelPumpHook hook, void* context) {
  if (hook == nullptr) {
    EventLoop::current().set_pump_hook({});
    return;
  }
  // Only the pointer is captured: the host keeps context valid while the hook is installed.
  EventLoop::current().set_pump_hook([hook, context] { hook(context); });
}

void OstrelLoopSetTimerHook(OstrelTimerHook hook, void* context) {
  if (hook == nullptr) {
    EventLoop::current().set_timer_hook({});
    return;
  }
  EventLoop::current().set_timer_hook([hook, context](uint64_t timer) { hook(context, timer); });
}

uint64_t OstrelLoopNewestTimer(void) {
  return EventLoop::current().newest_timer();
}

}  // extern "C"
