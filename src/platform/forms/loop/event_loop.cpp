#include "ostrel/forms/event_loop.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "loop/loop_state.h"
#include "ostrel/com/stretch.h"
#include "ostrel/com/trace.h"

namespace ostrel::forms {

namespace detail {
namespace {

namespace trace = com::trace;

// True when no deadline among `armed` can have passed yet, read from the coarse clock, which
// costs a fraction of the precise one. The coarse clock lags the precise one by less than its
// resolution, so a deadline beyond the coarse time plus that resolution is surely ahead; only
// a pump near a deadline reads the precise clock. (The loop's clock, steady_clock, is
// CLOCK_MONOTONIC here, of which CLOCK_MONOTONIC_COARSE is the coarse reading.)
bool surely_none_due(const std::vector<TimerCore*>& armed) {
  static const std::chrono::nanoseconds resolution = [] {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return std::chrono::nanoseconds::max();
    return std::chrono::seconds(res.tv_sec) + std::chrono::nanoseconds(res.tv_nsec);
  }();
  timespec coarse{};
  if (resolution == std::chrono::nanoseconds::max() ||
      clock_gettime(CLOCK_MONOTONIC_COARSE, &coarse) != 0)
    return false;
  const EventLoop::Clock::time_point latest_now(
      std::chrono::duration_cast<EventLoop::Clock::duration>(
          std::chrono::seconds(coarse.tv_sec) + std::chrono::nanoseconds(coarse.tv_nsec) +
          resolution));
  for (const TimerCore* t : armed)
    if (t->interval_ms > 0 && t->deadline <= latest_now) return false;
  return true;
}

}  // namespace

void LoopState::arm(TimerCore& timer, EventLoop::Clock::time_point now) {
  timer.deadline = now + std::chrono::milliseconds(timer.interval_ms);
  if (std::find(armed.begin(), armed.end(), &timer) == armed.end()) armed.push_back(&timer);
  trace::emit(trace::Channel::kLoop, [&] {
    return "timer " + std::to_string(timer.serial) + " armed " + std::to_string(timer.interval_ms) +
           " ms";
  });
}

void LoopState::disarm(TimerCore& timer) {
  const auto found = std::find(armed.begin(), armed.end(), &timer);
  if (found == armed.end()) return;
  armed.erase(found);
  trace::emit(trace::Channel::kLoop,
              [&] { return "timer " + std::to_string(timer.serial) + " disarmed"; });
}

void LoopState::forget(TimerCore& timer) {
  disarm(timer);
  all.erase(std::remove(all.begin(), all.end(), &timer), all.end());
}

void LoopState::report(std::exception_ptr failure) {
  if (failure_handler) {
    failure_handler(failure);
    return;
  }
  // A host may hold its output lines back in a buffer (the shell host does when its output
  // is not a terminal): what it wrote before the failure goes out before the failure's line.
  std::fflush(stdout);
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ostrel: an event handler failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "ostrel: an event handler failed\n");
  }
}

EventLoop::Clock::time_point LoopState::next_deadline() const {
  auto next = EventLoop::Clock::time_point::max();
  for (const TimerCore* t : armed)
    if (t->interval_ms > 0) next = std::min(next, t->deadline);
  return next;
}

void LoopState::run_due() {
  if (pump_hook) {
    OstrelEndStretch();
    // A copy, so that a hook that replaces or removes itself finishes running first.
    EventLoop::Task hook = pump_hook;
    try {
      hook();
    } catch (...) {
      report(std::current_exception());
    }
  }
  if (!tasks.empty()) {
    OstrelEndStretch();
    // Tasks posted while this batch runs wait for the next call, so DoEvents always returns.
    std::vector<EventLoop::Task> batch;
    batch.swap(tasks);
    for (auto& task : batch) {
      try {
        task();
      } catch (...) {
        report(std::current_exception());
      }
    }
  }
  if (armed.empty() || surely_none_due(armed)) return;
  const auto now = EventLoop::Clock::now();
  std::vector<uint64_t> due;
  for (const TimerCore* t : armed)
    if (t->interval_ms > 0 && t->deadline <= now) due.push_back(t->serial);
  for (uint64_t serial : due) {
    // A handler that ran before may have disarmed or destroyed this timer.
    auto it = std::find_if(armed.begin(), armed.end(),
                           [serial](const TimerCore* t) { return t->serial == serial; });
    if (it == armed.end()) continue;
    TimerCore& timer = **it;
    // The next tick counts from now, so a late loop never fires a burst of ticks, and a
    // DoEvents inside the handler does not tick this timer again.
    timer.deadline = now + std::chrono::milliseconds(timer.interval_ms);
    trace::emit(trace::Channel::kLoop,
                [&] { return "timer " + std::to_string(serial) + " fired"; });
    if (timer.handler) {
      OstrelEndStretch();
      auto handler = timer.handler;  // the timer may be destroyed while its handler runs
      try {
        handler();
      } catch (...) {
        report(std::current_exception());
      }
    }
    if (timer_hook) {
      auto hook = timer_hook;  // a hook that removes itself finishes first
      try {
        hook(serial);
      } catch (...) {
        report(std::current_exception());
      }
    }
  }
}

}  // namespace detail

namespace {
// The fast path of DoEvents reads only this pointer and the loop's pending flags.
thread_local detail::LoopState* t_loop_state = nullptr;
}  // namespace

// Destroys the thread's loop when the thread ends; timers that outlive it are detached.
struct LoopHolder {
  EventLoop* loop = nullptr;
  ~LoopHolder() {
    if (!loop) return;
    t_loop_state = nullptr;
    delete loop;
  }
};

EventLoop& EventLoop::current() {
  thread_local LoopHolder holder;
  if (!holder.loop) {
    holder.loop = new EventLoop();
    t_loop_state = holder.loop->state_;
  }
  return *holder.loop;
}

EventLoop::EventLoop() : state_(new State) {}

EventLoop::~EventLoop() {
  for (detail::TimerCore* t : state_->all) t->loop = nullptr;
  delete state_;
}

void EventLoop::post(Task task) {
  state_->tasks.push_back(std::move(task));
}

// The host's own step of the loop returns to the host, so no stretch (ostrel/com/stretch.h)
// goes on past it.
void EventLoop::do_events() {
  if (!state_->nothing_to_do()) state_->run_due();
  OstrelEndStretch();
}

void EventLoop::run_for(std::chrono::milliseconds duration) {
  const auto end = Clock::now() + duration;
  for (;;) {
    do_events();
    const auto now = Clock::now();
    if (now >= end) return;
    if (!state_->tasks.empty()) continue;
    std::this_thread::sleep_until(std::min(end, state_->next_deadline()));
  }
}

bool EventLoop::run_until_idle(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    do_events();
    if (state_->tasks.empty() && state_->armed.empty()) return true;
    if (Clock::now() >= end) return false;
    if (!state_->tasks.empty()) continue;
    std::this_thread::sleep_until(std::min(end, state_->next_deadline()));
  }
}

bool EventLoop::has_armed_timers() const {
  return !state_->armed.empty();
}

void EventLoop::set_pump_hook(Task hook) {
  state_->pump_hook = std::move(hook);
}

void EventLoop::set_failure_handler(std::function<void(std::exception_ptr)> handler) {
  state_->failure_handler = std::move(handler);
}

// The control's pump returns to the control: a stretch begins here unless one is open. The
// stretch ends before any of the host's work runs (run_due), so one that runs nothing keeps it.
void DoEvents() {
  detail::LoopState* state = t_loop_state;
  if (state != nullptr && !state->nothing_to_do()) state->run_due();
  OstrelBeginStretch();
}

}  // namespace ostrel::forms
