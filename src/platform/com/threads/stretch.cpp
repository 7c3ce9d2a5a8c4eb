// Stretches between the host's turns (see ostrel/com/stretch.h).
#include "ostrel/com/stretch.h"

#include <time.h>

#include <atomic>

namespace {

// How long a span lasts at most without a turn to the host or a change ending it. A span
// begins by the precise clock and is asked about by the coarse one, which costs a fraction of
// it (a span is asked about at nearly every service call) and never runs ahead: so a span
// never ends early, and its end is noticed within one step of the coarse clock (a few
// milliseconds).
constexpr int64_t kLongestSpanNs = 1'000'000;

std::atomic<uint64_t> spans_begun{0};
// Each counts the changes that ended every span of its kind; a span lives while its counter
// reads as it did when the span began.
std::atomic<uint64_t> stretch_endings{0};
std::atomic<uint64_t> path_endings{0};

int64_t nanoseconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t precise_ns() {
  return nanoseconds(CLOCK_MONOTONIC);
}

int64_t coarse_ns() {
  return nanoseconds(CLOCK_MONOTONIC_COARSE);
}

// One span of this thread, of either kind.
struct Span {
  uint64_t id = 0;
  uint64_t endings_at_begin = 0;
  int64_t began_ns = 0;

  uint64_t current(const std::atomic<uint64_t>& endings, int64_t now_ns) {
    if (id == 0) return 0;
    if (endings.load(std::memory_order_acquire) != endings_at_begin ||
        now_ns - began_ns > kLongestSpanNs)
      id = 0;
    return id;
  }
  uint64_t current(const std::atomic<uint64_t>& endings) {
    return id == 0 ? 0 : current(endings, coarse_ns());
  }

  void begin(const std::atomic<uint64_t>& endings, int64_t now_ns) {
    endings_at_begin = endings.load(std::memory_order_acquire);
    began_ns = now_ns;
    id = spans_begun.fetch_add(1, std::memory_order_relaxed) + 1;
  }
};

// Both spans of this thread in one thread-local object: a library's thread-local is found
// through a call into the dynamic linker, once per function here rather than once per span.
struct ThreadSpans {
  Span stretch;
  Span path;
};
thread_local ThreadSpans this_thread;

}  // namespace

extern "C" {

uint64_t OstrelCurrentStretch(void) {
  return this_thread.stretch.current(stretch_endings);
}

uint64_t OstrelCurrentPathStretch(void) {
  return this_thread.path.current(path_endings);
}

void OstrelCurrentStretches(uint64_t* stretch, uint64_t* path_stretch) {
  ThreadSpans& spans = this_thread;
  if (spans.stretch.id == 0 && spans.path.id == 0) {  // no pump began one: no clock to read
    *stretch = 0;
    *path_stretch = 0;
    return;
  }
  const int64_t now_ns = coarse_ns();
  *stretch = spans.stretch.current(stretch_endings, now_ns);
  *path_stretch = spans.path.current(path_endings, now_ns);
}

void OstrelEndStretch(void) {
  ThreadSpans& spans = this_thread;
  spans.stretch.id = 0;
  spans.path.id = 0;
}

void OstrelBeginStretch(void) {
  // Whether the open spans go on is asked as at any time; a new one begins by the precise
  // clock, so the coarse clock's lag only ever lengthens it.
  ThreadSpans& spans = this_thread;
  const bool stretch_open = spans.stretch.current(stretch_endings) != 0;
  const bool path_stretch_open = spans.path.current(path_endings) != 0;
  if (stretch_open && path_stretch_open) return;
  const int64_t now_ns = precise_ns();
  if (!stretch_open) spans.stretch.begin(stretch_endings, now_ns);
  if (!path_stretch_open) spans.path.begin(path_endings, now_ns);
}

void OstrelEndAllStretches(void) {
  OstrelEndStretch();
  path_endings.fetch_add(1, std::memory_order_acq_rel);
  stretch_endings.fetch_add(1, std::memory_order_acq_rel);
}

void OstrelEndAllStretchesKeepingPaths(void) {
  this_thread.stretch.id = 0;
  stretch_endings.fetch_add(1, std::memory_order_acq_rel);
}

}  // extern "C"
