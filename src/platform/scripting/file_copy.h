// Copying one regular file's content, mode, times and stored flags.
#pragma once

#include <sys/stat.h>

namespace ostrel::scripting {

struct CopyTarget {
  int dir_fd;
  const char* name;
  // A file is always written beside `name` under a temporary name and renamed into place,
  // so a failed copy leaves nothing under `name`. Set: the rename replaces an existing file
  // atomically; clear: `name` must be new, as if it were created itself.
  bool through_temporary;
  bool must_not_exist;  // the rename refuses to replace (overwrite off)
  bool sync;            // fsync the file and its folder before returning
  // The entry under `name` that was checked and may be replaced, or null when there was
  // none. The rename over it goes ahead only while the name still leads to that entry (by
  // device and inode); else the copy fails with ESTALE and leaves the entry there.
  const struct stat* replaces;
};

// Copies the open regular file `source` (its status `st`) to `target`. Returns 0 or the
// errno; on failure nothing new is left behind.
int copy_regular_file(int source, const struct stat& st, const CopyTarget& target);

// Copies the link `name` beneath `source_dir` to `target` (replacing `target.replaces`, the
// existing non-folder that was checked, when set). Returns 0 or the errno.
int copy_link(int source_dir, const char* name, const CopyTarget& target);

}  // namespace ostrel::scripting
