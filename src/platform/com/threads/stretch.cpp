// Stretches between the host's turns (see ostrel/com/stretch.h).
#include "ostrel/com/stretch.h"

#include <time.h>

#include <atomic>

namespace ostrel::com::stretches {

std::atomic<uint64_t> stretch_endings{0};
std::atomic<uint64_t> path_endings{0};

}  // namespace ostrel::com::stretches

namespace {

using namespace ostrel::com::stretches;

std::atomic<uint64_t> spans_begun{0};

int64_t precise_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

uint64_t current(OstrelSpan& span, const std::atomic<uint64_t>& endings) {
  return span.id == 0 ? 0 : ostrel::com::stretches::current(span, endings, coarse_ns());
}

void begin(OstrelSpan& span, const std::atomic<uint64_t>& endings, int64_t now_ns) {
  span.endings_at_begin = endings.load(std::memory_order_acquire);
  span.began_ns = now_ns;
  span.id = spans_begun.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Both spans of this thread in one thread-local object, trivially destructible so that it
// stays readable through the thread's last destructors (OstrelThisThreadSpans hands it out).
thread_local OstrelThreadSpans this_thread{};

}  // namespace

extern "C" {

OstrelThreadSpans* OstrelThisThreadSpans(void) {
  return &this_thread;
}

uint64_t OstrelCurrentStretch(void) {
  return current(this_thread.stretch, stretch_endings);
}

uint64_t OstrelCurrentPathStretch(void) {
  return current(this_thread.path, path_endings);
}

void OstrelCurrentStretches(uint64_t* stretch, uint64_t* path_stretch) {
  ostrel::com::current_stretches(this_thread, stretch, path_stretch);
}

void OstrelEndStretch(void) {
  OstrelThreadSpans& spans = this_thread;
  spans.stretch.id = 0;
  spans.path.id = 0;
}

void OstrelBeginStretch(void) {
  // Whether the open spans go on is asked as at any time; a new one begins by the precise
  // clock, so the coarse clock's lag only ever lengthens it.
  OstrelThreadSpans& spans = this_thread;
  uint64_t open[2];
  ostrel::com::current_stretches(spans, &open[0], &open[1]);  // one reading of the clock
  const bool stretch_open = open[0] != 0;
  const bool path_stretch_open = open[1] != 0;
  if (stretch_open && path_stretch_open) return;
  const int64_t now_ns = precise_ns();
  if (!stretch_open) begin(spans.stretch, stretch_endings, now_ns);
  if (!path_stretch_open) begin(spans.path, path_endings, now_ns);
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
