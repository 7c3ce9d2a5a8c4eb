// Reads that answer for a whole stretch (ostrel/com/stretch.h): a span of the calling thread
// inside a member of the control, from one of its pumps to the host's next turn, ended early by
// every change the service makes and by time (a few milliseconds at most).
//
// Within one stretch the service answers a repeated question about the same thing from what it
// read moments before: an item's status, a folder's listing, the place a File object's Path
// names. A held folder proved to be still at its path, the drive table and the roots'
// identities hold for the longer path stretch, which only the changes that can alter where a
// path leads end: a run of deletions of files in one folder proves the folder once, and the
// tree clear's removals of the folders it emptied keep their parents proved. That widens
// the window in which another user or thread can change what was read, unseen, from one system
// call to one stretch (a few milliseconds at most). It never widens the window of a change:
// every change still acts through the descriptor it checked, and a removal or rename still
// proves by device and inode, right before its system call, that the name leads to the item
// checked. Outside a stretch (a caller that does not pump, or the host between its calls) every
// call reads afresh.
#pragma once

#include <cstdint>

#include "calls/call_scope.h"
#include "ostrel/com/stretch.h"

namespace ostrel::scripting {

// The calling thread's open stretch, or 0. Within a service call, the one the call began in
// (call_scope.h).
inline uint64_t current_stretch() {
  CallScope& call = this_call_scope();
  if (call.depth == 0) return OstrelCurrentStretch();
  call.ask_stretches();
  return call.stretch;
}

// The calling thread's open path stretch, or 0: the span in which a folder proved at its
// path stays proved.
inline uint64_t current_path_stretch() {
  CallScope& call = this_call_scope();
  if (call.depth == 0) return OstrelCurrentPathStretch();
  call.ask_stretches();
  return call.path_stretch;
}

// Ends every thread's stretch and path stretch, the caller's current call included.
inline void end_all_stretches() {
  CallScope& call = this_call_scope();
  call.stretch = 0;
  call.path_stretch = 0;
  call.stretches_known = true;
  OstrelEndAllStretches();
}

// Ends every stretch as it goes out of scope, however the member it guards leaves (a change
// that failed half-way has changed something too). Path stretches end as well, unless the
// member says that its change cannot have altered where a path leads.
class EndsStretches {
 public:
  EndsStretches() = default;
  EndsStretches(const EndsStretches&) = delete;
  EndsStretches& operator=(const EndsStretches&) = delete;
  ~EndsStretches() {
    if (!keeps_paths_) {
      end_all_stretches();
      return;
    }
    CallScope& call = this_call_scope();
    call.ask_stretches();  // the path stretch that goes on
    call.stretch = 0;
    OstrelEndAllStretchesKeepingPaths();
  }

  // For a change of a file's flags, the removal of an item that is neither a folder nor a link,
  // and the removal of an empty folder: no path through folders and links can lead elsewhere
  // after it (paths through the empty folder, like its descriptors, now lead nowhere).
  void keeps_paths() { keeps_paths_ = true; }

 private:
  bool keeps_paths_ = false;
};

}  // namespace ostrel::scripting
