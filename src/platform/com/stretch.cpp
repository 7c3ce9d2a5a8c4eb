// Stretches between pumps (see ostrel/com/stretch.h).
#include "ostrel/com/stretch.h"

#include <time.h>

#include <atomic>

namespace {

// How long a stretch lasts at most without a pump or a change: a millisecond, as the coarse
// clock counts. That clock costs a fraction of the precise one (a stretch is asked for many
// times per call) but advances in steps of its resolution, a few milliseconds: one step more
// is allowed, so that a stretch that merely meets a step is not cut short.
constexpr int64_t kLongestStretchNs = 1'000'000;

int64_t coarse_step_ns() {
  static const int64_t step = [] {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return int64_t(0);
    return int64_t(res.tv_sec) * 1'000'000'000 + res.tv_nsec;
  }();
  return step;
}

std::atomic<uint64_t> stretches_begun{0};
// Counts the changes that ended every stretch; a stretch lives while it reads as it began.
std::atomic<uint64_t> stretch_endings{0};

struct ThisThreadsStretch {
  uint64_t id = 0;
  uint64_t endings_at_begin = 0;
  int64_t began_ns = 0;
};
thread_local ThisThreadsStretch this_thread;

int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

extern "C" {

uint64_t OstrelCurrentStretch(void) {
  ThisThreadsStretch& s = this_thread;
  if (s.id == 0) return 0;
  if (stretch_endings.load(std::memory_order_acquire) != s.endings_at_begin ||
      monotonic_ns() - s.began_ns > kLongestStretchNs + coarse_step_ns())
    s.id = 0;
  return s.id;
}

void OstrelEndStretch(void) {
  this_thread.id = 0;
}

void OstrelBeginStretch(void) {
  ThisThreadsStretch& s = this_thread;
  s.id = stretches_begun.fetch_add(1, std::memory_order_relaxed) + 1;
  s.endings_at_begin = stretch_endings.load(std::memory_order_acquire);
  s.began_ns = monotonic_ns();
}

void OstrelEndAllStretches(void) {
  this_thread.id = 0;
  stretch_endings.fetch_add(1, std::memory_order_acq_rel);
}

}  // extern "C"
