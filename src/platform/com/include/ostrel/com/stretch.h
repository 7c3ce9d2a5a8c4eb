// Stretches: the spans of a thread between two of its turns to the host.
//
// The host runs only when the thread hands it a turn: at a pump of the event loop that has
// work to run (a pump hook, a posted task, a timer that is due) and at each call the control
// makes to it (a change notification, a message box, a new extent). Between two such turns
// the thread's own code changes nothing behind its back; other threads and processes still
// can. The file-system service uses this to answer repeated questions about the same thing
// from what it read moments before.
//
// Two spans are kept per thread, both begun by a pump and both ended by the host's next turn
// and by time, a millisecond after they began (noticed within one step of the system's coarse
// clock: a few milliseconds at most):
// - A stretch also ends at every change the service makes, on any thread. Within one, the
//   service answers for items: their status, a folder's listing.
// - A path stretch ends only at a change that can alter where a path leads: anything but
//   new flags of a file, the removal of an item that is neither a folder nor a link, and the
//   removal of a folder that was empty (nothing was beneath it, and its own path leads nowhere
//   now, as its descriptors do). Within
//   one, a folder proved to be still at its path stays proved (and the drive table read), so a
//   run of deletions in one folder proves the folder once rather than once per file.
// A pump with nothing to run is no turn to the host: the spans open go on across it.
#pragma once

#include <time.h>

#include <atomic>
#include <cstdint>

#include "ostrel/com/api.h"

extern "C" {

// This thread's open stretch: a number no other stretch of any thread has had, or 0 when none
// is open.
OSTREL_COM_API uint64_t OstrelCurrentStretch(void);
// This thread's open path stretch, numbered as stretches are, or 0.
OSTREL_COM_API uint64_t OstrelCurrentPathStretch(void);
// Both at once, for one reading of the clock.
OSTREL_COM_API void OstrelCurrentStretches(uint64_t* stretch, uint64_t* path_stretch);
// Before the host's turn: ends this thread's stretch and path stretch.
OSTREL_COM_API void OstrelEndStretch(void);
// As a pump returns: begins a stretch and a path stretch where none is open.
OSTREL_COM_API void OstrelBeginStretch(void);
// Ends the stretch and the path stretch of every thread (the service calls it after each
// change it makes that can alter where a path leads).
OSTREL_COM_API void OstrelEndAllStretches(void);
// Ends the stretch of every thread and leaves path stretches open (the service calls it after
// each of its other changes).
OSTREL_COM_API void OstrelEndAllStretchesKeepingPaths(void);

// One span of a thread: its number (0 when none is open), the count of its kind's endings when
// it began, and when it began by the precise monotonic clock.
struct OstrelSpan {
  uint64_t id;
  uint64_t endings_at_begin;
  int64_t began_ns;
};
// Both spans of a thread.
struct OstrelThreadSpans {
  OstrelSpan stretch;
  OstrelSpan path;
};
// The calling thread's spans, where the runtime keeps them for as long as the thread runs: a
// caller that asks at nearly every step finds them once and then answers inline
// (ostrel::com::current_stretches), with no call into the runtime and no lookup of its
// thread-locals. Only the calling thread may read or change them.
OSTREL_COM_API OstrelThreadSpans* OstrelThisThreadSpans(void);

}  // extern "C"

namespace ostrel::com::stretches {

// How long a span lasts at most without a turn to the host or a change ending it. A span
// begins by the precise clock and is asked about by the coarse one, which costs a fraction of
// it (a span is asked about at nearly every service call) and never runs ahead: so a span
// never ends early, and its end is noticed within one step of the coarse clock (a few
// milliseconds).
inline constexpr int64_t kLongestSpanNs = 1'000'000;

// Each counts the changes that ended every span of its kind; a span lives while its counter
// reads as it did when the span began.
extern OSTREL_COM_API std::atomic<uint64_t> stretch_endings;
extern OSTREL_COM_API std::atomic<uint64_t> path_endings;

inline int64_t coarse_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The span's number while it lives at `now_ns` by the coarse clock; else it is closed and 0.
inline uint64_t current(OstrelSpan& span, const std::atomic<uint64_t>& endings, int64_t now_ns) {
  if (span.id == 0) return 0;
  if (endings.load(std::memory_order_acquire) != span.endings_at_begin ||
      now_ns - span.began_ns > kLongestSpanNs)
    span.id = 0;
  return span.id;
}

}  // namespace ostrel::com::stretches

namespace ostrel::com {

// What OstrelCurrentStretches answers, from the calling thread's own `spans`
// (OstrelThisThreadSpans): the clock is read only where a span is open.
inline void current_stretches(OstrelThreadSpans& spans, uint64_t* stretch, uint64_t* path_stretch) {
  if (spans.stretch.id == 0 && spans.path.id == 0) {  // no pump began one: no clock to read
    *stretch = 0;
    *path_stretch = 0;
    return;
  }
  const int64_t now_ns = stretches::coarse_ns();
  *stretch = stretches::current(spans.stretch, stretches::stretch_endings, now_ns);
  *path_stretch = stretches::current(spans.path, stretches::path_endings, now_ns);
}

}  // namespace ostrel::com
