// The cost of the event pump that the tree clear runs before every item: with nothing due it
// must stay a few loads, with no system call and no clock read.
#include <benchmark/benchmark.h>

#include "ostrel/forms/event_loop.h"
#include "ostrel/forms/timer.h"

namespace {

// As inside the control: the thread's loop exists and holds a disarmed timer.
void BM_DoEventsNothingDue(benchmark::State& state) {
  ostrel::forms::Timer timer;
  timer.set_Interval(1000);
  for (auto _ : state) ostrel::forms::DoEvents();
}
BENCHMARK(BM_DoEventsNothingDue);

// A timer armed but not due: the pump reads the monotonic clock (vDSO) and compares.
void BM_DoEventsTimerArmedNotDue(benchmark::State& state) {
  ostrel::forms::Timer timer;
  timer.set_Interval(1000000);
  timer.set_Enabled(true);
  for (auto _ : state) ostrel::forms::DoEvents();
  timer.set_Enabled(false);
}
BENCHMARK(BM_DoEventsTimerArmedNotDue);

// One posted task run per pump.
void BM_DoEventsOnePostedTask(benchmark::State& state) {
  auto& loop = ostrel::forms::EventLoop::current();
  int runs = 0;
  for (auto _ : state) {
    loop.post([&runs] { ++runs; });
    ostrel::forms::DoEvents();
  }
  benchmark::DoNotOptimize(runs);
}
BENCHMARK(BM_DoEventsOnePostedTask);

}  // namespace

BENCHMARK_MAIN();
