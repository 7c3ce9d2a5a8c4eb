// A walk of a folder tree by several workers sharing a queue of open subfolders.
//
// Which walk serves which member, and why there are three:
// - Folder.Size and the first pass of DeleteFolder use this walk: each needs one action per
//   entry that is not a folder (a status read, or the read-only check and the unlink), in any
//   order, from any worker, and nothing when a folder is done.
// - DeleteFolder's second pass (delete.cpp) walks alone and depth first on a DirStack: a
//   folder can go only after everything beneath it, so the walk needs the end of each folder,
//   in order, and the removals there are few (one per folder) and must not race each other.
// - CopyFolder (copy_folder.cpp) has workers of its own that take whole folders: each folder of
//   the copy is written by one worker at a time (created, filled, then given the source's mode
//   and times once nothing more is written into it), walked as a pair of trees, and a failing
//   item does not stop the others. Put on this walk, it would need per-folder completion across
//   workers and a second stack per worker, which this walk has no use for elsewhere.
// The tree clear of DelFolder uses none of them: it goes through the service's collections one
// call at a time, in the order of the member's calls. One engine for all three was not built:
// what they share (DirStack, EntryList, the descriptor window, WorkerThreads) is shared already,
// and what differs is each one's order of work.
//
// Each worker walks its part depth-first with a DirStack; while another worker could take
// more work (one waits, or fewer run than there are cores), it hands out the subfolders it
// meets instead of descending itself, and the second half of what is left of a large folder's
// entries. The calling thread is the first worker; a helper thread starts only when there is
// work that no running worker is free to take, so a small tree starts few threads or none.
// Handed-out folders are open descriptors, at most kMaxQueued of them; past that a worker
// simply goes on itself, so the descriptors in use stay bounded by the queue plus each
// worker's window. A subfolder that turned into a link or a file since it was listed is
// visited as what it is now. The first failure stops every worker. Helpers that cannot start
// are done without.
#pragma once

#include <cstdint>
#include "ostrel/scripting/test_hooks.h"

namespace ostrel::scripting {

class ParallelWalkVisitor {
 public:
  virtual ~ParallelWalkVisitor() = default;
  // An entry that is not a folder. Returns 0 or the errno that stops the walk. `sum` is the
  // calling worker's own total. Called from several threads at once.
  virtual int entry(int dir_fd, const char* name, uint64_t& sum) = 0;
  // Before the walk descends into the subfolder `name`; an errno stops the walk.
  virtual int folder(int, const char*) { return 0; }
};

// Walks the tree below `root_fd` (taken over). `walk` names it to Hooks().between_entries.
// Returns 0 or the first errno; `total` receives the workers' sums added up.
int parallel_walk(int root_fd, const char* walk, ParallelWalkVisitor& visitor, uint64_t* total);

// The cores this process may run on (taskset and cgroups narrow them).
unsigned usable_cores();

}  // namespace ostrel::scripting
