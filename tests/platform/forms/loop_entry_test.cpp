// The C entry of the thread's loop, as a foreign loop drives it.
#include "ostrel/forms/loop.h"

#include <gtest/gtest.h>

#include "ostrel/forms/event_loop.h"
#include "ostrel/forms/timer.h"

namespace ostrel::forms {
namespace {

TEST(LoopEntry, TheDeadlineTellsAForeignLoopHowLongItMaySleep) {
  EXPECT_EQ(OstrelLoopNextDeadline(), -1);  // nothing armed: sleep until the host's own event
  EXPECT_EQ(OstrelLoopIsBusy(), 0);

  int ticks = 0;
  Timer timer;
  timer.set_Interval(200);
  timer.on_Timer([&] {
    ++ticks;
    timer.set_Enabled(false);
  });
  timer.set_Enabled(true);
  // Milliseconds left until the tick. The lower bound is loose so that a slow machine does not
  // fail the test.
  const int64_t left = OstrelLoopNextDeadline();
  EXPECT_GT(left, 100);
  EXPECT_LE(left, 200);
  EXPECT_EQ(OstrelLoopIsBusy(), 1);

  OstrelLoopRunDue();  // not due yet
  EXPECT_EQ(ticks, 0);
  // The handler disarms the timer, so the loop becomes idle after one tick, well within the limit,
  // and returns 1.
  EXPECT_EQ(OstrelLoopRunUntilIdle(2000), 1);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(OstrelLoopNextDeadline(), -1);
}

TEST(LoopEntry, APostedTaskIsDueAtOnce) {
  bool ran = false;
  EventLoop::current().post([&] { ran = true; });
  EXPECT_EQ(OstrelLoopNextDeadline(), 0);
  // Even a run of zero length makes one pass over what is due.
  OstrelLoopRunFor(0);
  EXPECT_TRUE(ran);
}

TEST(LoopEntry, APumpHookRunsAtEveryPumpUntilRemoved) {
  int pumps = 0;
  // A lambda without captures converts to a C function pointer, so the counter travels through the
  // context pointer. It must live until the hook is removed.
  OstrelLoopSetPumpHook([](void* context) { ++*static_cast<int*>(context); }, &pumps);
  DoEvents();
  DoEvents();
  OstrelLoopSetPumpHook(nullptr, nullptr);
  DoEvents();
  EXPECT_EQ(pumps, 2);
}

TEST(LoopEntry, RunUntilIdleGivesUpAtItsLimit) {
  Timer timer;
  timer.set_Interval(5000);
  timer.set_Enabled(true);
  // The timer stays armed far beyond the 20 ms, so the loop cannot become idle.
  EXPECT_EQ(OstrelLoopRunUntilIdle(20), 0);
}

}  // namespace
}  // namespace ostrel::forms
