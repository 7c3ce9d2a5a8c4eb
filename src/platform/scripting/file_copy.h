// Copying one regular file's content, mode, times and stored flags.
#pragma once

#include <sys/stat.h>

namespace ostrel::scripting {

struct CopyTarget {
  int dir_fd;
  const char* name;
  // Write a temporary file beside `name` and rename it over (an existing file is replaced
  // atomically, and a failed copy leaves nothing under `name`); else create `name` itself.
  bool through_temporary;
  bool must_not_exist;  // the rename refuses to replace (overwrite off)
  bool sync;            // fsync the file and its folder before returning
};

// Copies the open regular file `source` (its status `st`) to `target`. Returns 0 or the
// errno; on failure nothing new is left behind.
int copy_regular_file(int source, const struct stat& st, const CopyTarget& target);

// Copies the link `name` beneath `source_dir` to `target` (replacing an existing non-folder
// when through_temporary is set). Returns 0 or the errno.
int copy_link(int source_dir, const char* name, const CopyTarget& target);

}  // namespace ostrel::scripting
