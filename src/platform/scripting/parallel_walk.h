// A walk of a folder tree by several workers sharing a queue of open subfolders.
//
// Each worker walks its part depth-first with a DirStack; while other workers wait for
// work, it hands them the subfolders it meets instead of descending itself. Handed-out
// folders are open descriptors, at most kMaxQueued of them; past that a worker simply
// descends, so the descriptors in use stay bounded by the queue plus each worker's window.
// A subfolder that turned into a link or a file since it was listed is visited as what it
// is now. The first failure stops every worker. The calling thread is one of the workers;
// those that cannot start are done without.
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
