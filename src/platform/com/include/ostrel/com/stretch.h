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

}  // extern "C"
