// Reads that answer for a whole stretch (ostrel/com/stretch.h): the span of the calling thread
// between two of its event pumps, ended early by every change the service makes and at the
// latest a millisecond after it began (by the coarse clock: a few milliseconds at most).
//
// Within one stretch the service answers a repeated question about the same thing from what
// it read moments before: a held folder proved once to be still at its path, an item's status,
// a folder's listing, the drive table, the place a File object's Path names. That widens the
// window in which another user or thread can change what was read, unseen, from one system
// call to one stretch (microseconds in the tree clear, whose every file is one stretch). It
// never widens the window of a change: every change still acts through the descriptor it
// checked, and a removal or rename still proves by device and inode, right before its system
// call, that the name leads to the item checked. Outside a stretch (a caller that does not
// pump) every call reads afresh.
#pragma once

#include <cstdint>

#include "ostrel/com/stretch.h"

namespace ostrel::scripting {

// The stretch that the outermost service call running on this thread began in: asked once
// per call rather than at every read, as the answer takes a clock reading.
struct CallStretch {
  int depth = 0;
  uint64_t id = 0;
};
inline thread_local CallStretch call_stretch;

// The calling thread's open stretch, or 0.
inline uint64_t current_stretch() {
  return call_stretch.depth > 0 ? call_stretch.id : OstrelCurrentStretch();
}

// Ends every thread's stretch, the caller's current call included.
inline void end_all_stretches() {
  call_stretch.id = 0;
  OstrelEndAllStretches();
}

// Ends every stretch as it goes out of scope, however the member it guards leaves (a change
// that failed half-way has changed something too).
class EndsStretches {
 public:
  EndsStretches() = default;
  EndsStretches(const EndsStretches&) = delete;
  EndsStretches& operator=(const EndsStretches&) = delete;
  ~EndsStretches() { end_all_stretches(); }
};

}  // namespace ostrel::scripting
