// The thread's event loop and the timer object on it.
#include "ostrel/forms/event_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ostrel/com/stretch.h"
#include "ostrel/forms/timer.h"

namespace ostrel::forms {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

EventLoop& loop() {
  return EventLoop::current();
}

TEST(EventLoop, PostedTasksRunAtTheNextPumpInOrderAndOnlyOnce) {
  std::vector<int> ran;
  loop().post([&] { ran.push_back(1); });
  loop().post([&] { ran.push_back(2); });
  EXPECT_TRUE(ran.empty());

  DoEvents();
  DoEvents();

  EXPECT_THAT(ran, ElementsAre(1, 2));
}

TEST(EventLoop, ATaskPostedByATaskWaitsForTheNextPump) {
  int runs = 0;
  std::function<void()> again = [&] {
    // A task that posts itself must not keep DoEvents from returning.
    if (++runs < 2) loop().post(again);
  };
  loop().post(again);

  DoEvents();
  EXPECT_EQ(runs, 1);
  DoEvents();
  EXPECT_EQ(runs, 2);
}

TEST(EventLoop, AFailingTaskIsReportedAndTheRestStillRun) {
  std::vector<std::string> reported;
  loop().set_failure_handler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      reported.push_back(ex.what());
    }
  });
  bool second_ran = false;
  loop().post([] { throw std::runtime_error("broken task"); });
  loop().post([&] { second_ran = true; });

  EXPECT_NO_THROW(DoEvents());

  EXPECT_THAT(reported, ElementsAre("broken task"));
  EXPECT_TRUE(second_ran);
  loop().set_failure_handler({});
}

TEST(EventLoop, ThePumpHookRunsAtEveryPumpUntilRemoved) {
  int pumps = 0;
  loop().set_pump_hook([&] { ++pumps; });
  DoEvents();
  DoEvents();
  loop().set_pump_hook({});
  DoEvents();
  EXPECT_EQ(pumps, 2);
}

// The control's pump begins a stretch, and the host's work ends it before it runs: a pump with
// nothing to run keeps the stretch open; one that runs a task, a due tick or the pump hook
// begins a new one; the host's own step of the loop leaves none open.
TEST(EventLoop, OnlyThePumpsThatRunTheHostsWorkEndTheStretch) {
  OstrelEndStretch();
  DoEvents();
  const uint64_t first = OstrelCurrentStretch();
  ASSERT_NE(first, 0u);
  DoEvents();
  EXPECT_EQ(OstrelCurrentStretch(), first);
  Timer idle;  // armed but not due: no host work yet
  idle.set_Interval(60'000);
  idle.set_Enabled(true);
  DoEvents();
  EXPECT_EQ(OstrelCurrentStretch(), first);
  idle.set_Enabled(false);

  uint64_t seen_by_host = 1;
  const std::function<void()> host_work = [&] { seen_by_host = OstrelCurrentStretch(); };
  Timer due;
  due.set_Interval(1);
  due.on_Timer(host_work);
  const std::function<void()> arm_due = [&] {
    due.set_Enabled(true);
    std::this_thread::sleep_for(5ms);
  };
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> undo;
  } ways[] = {
      {"a posted task", [&] { loop().post(host_work); }, [] {}},
      {"a due tick", arm_due, [&] { due.set_Enabled(false); }},
      {"the pump hook", [&] { loop().set_pump_hook(host_work); }, [] { loop().set_pump_hook({}); }},
  };
  uint64_t before = first;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    way.prepare();
    seen_by_host = 1;
    DoEvents();
    EXPECT_EQ(seen_by_host, 0u);  // the host never works inside a stretch
    EXPECT_NE(OstrelCurrentStretch(), 0u);
    EXPECT_NE(OstrelCurrentStretch(), before);
    before = OstrelCurrentStretch();
    way.undo();
  }

  loop().do_events();  // the host's own step returns to the host
  EXPECT_EQ(OstrelCurrentStretch(), 0u);
}

// Timing checks bound ticks from below by the interval and from above only loosely, so a
// loaded machine cannot make them fail.
TEST(Timer, StartsDisarmedAndTicksEachIntervalWhileArmed) {
  Timer timer;
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 0u);
  std::vector<EventLoop::Clock::time_point> ticks;
  timer.on_Timer([&] { ticks.push_back(EventLoop::Clock::now()); });
  timer.set_Interval(30);
  const auto armed = EventLoop::Clock::now();
  timer.set_Enabled(true);

  DoEvents();
  EXPECT_TRUE(ticks.empty());
  while (ticks.size() < 2 && EventLoop::Clock::now() - armed < 5s) loop().run_for(10ms);

  ASSERT_EQ(ticks.size(), 2u);
  // The loop reads the clock just before it runs a handler and counts the next interval
  // from that reading; a handler's own reading comes a varying moment later, so two of them
  // can lie a little less than an interval apart. Bounds from the arming are exact.
  EXPECT_GE(ticks[0] - armed, 30ms);
  EXPECT_GE(ticks[1] - armed, 60ms);
  EXPECT_TRUE(timer.Enabled());  // a tick does not disarm
  timer.set_Enabled(false);
  EXPECT_FALSE(loop().has_armed_timers());
}

TEST(Timer, ArmingAnArmedTimerKeepsItsDeadline) {
  Timer timer;
  std::vector<EventLoop::Clock::time_point> ticks;
  timer.on_Timer([&] {
    ticks.push_back(EventLoop::Clock::now());
    timer.set_Enabled(false);
  });
  timer.set_Interval(200);
  const auto armed = EventLoop::Clock::now();
  timer.set_Enabled(true);
  loop().run_for(100ms);
  const auto rearmed = EventLoop::Clock::now();
  timer.set_Enabled(true);  // a restart would move the tick to 200 ms after this
  loop().run_until_idle(2s);

  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_GE(ticks[0] - armed, 200ms);
  EXPECT_LT(ticks[0], rearmed + 200ms);
}

TEST(Timer, ADisarmBeforeTheDeadlineCancelsTheTick) {
  Timer timer;
  int ticks = 0;
  timer.on_Timer([&] { ++ticks; });
  timer.set_Interval(10);
  timer.set_Enabled(true);
  timer.set_Enabled(false);
  loop().run_for(30ms);
  EXPECT_EQ(ticks, 0);
}

TEST(Timer, AHandlerThatDisarmsLetsTheLoopBecomeIdle) {
  Timer timer;
  int ticks = 0;
  timer.set_Interval(5);
  timer.on_Timer([&] {
    ++ticks;
    timer.set_Enabled(false);
  });
  timer.set_Enabled(true);

  EXPECT_TRUE(loop().run_until_idle(1s));
  EXPECT_EQ(ticks, 1);
}

TEST(Timer, AnIntervalOfZeroNeverTicks) {
  Timer timer;
  int ticks = 0;
  timer.on_Timer([&] { ++ticks; });
  timer.set_Enabled(true);
  EXPECT_FALSE(loop().run_until_idle(20ms));
  EXPECT_EQ(ticks, 0);
}

TEST(Timer, AHandlerMayDestroyItsOwnTimerAndAnotherDue) {
  auto first = std::make_unique<Timer>();
  auto second = std::make_unique<Timer>();
  int second_ticks = 0;
  first->set_Interval(5);
  second->set_Interval(5);
  first->on_Timer([&] {
    first.reset();
    second.reset();
  });
  second->on_Timer([&] { ++second_ticks; });
  first->set_Enabled(true);
  second->set_Enabled(true);

  loop().run_for(20ms);

  EXPECT_FALSE(first);
  EXPECT_EQ(second_ticks, 0);
  EXPECT_FALSE(loop().has_armed_timers());
}

TEST(Timer, APumpInsideTheHandlerDoesNotTickTheSameTimerAgain) {
  Timer timer;
  int ticks = 0;
  int ticks_inside_the_handler = 0;
  timer.set_Interval(20);
  timer.on_Timer([&] {
    const int before = ++ticks;
    DoEvents();
    ticks_inside_the_handler += ticks - before;
  });
  timer.set_Enabled(true);
  loop().run_for(30ms);
  timer.set_Enabled(false);
  EXPECT_GE(ticks, 1);
  EXPECT_EQ(ticks_inside_the_handler, 0);
}

}  // namespace
}  // namespace ostrel::forms
