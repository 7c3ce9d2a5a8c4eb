#include "root_folders.h"

#include <fcntl.h>

#include "errors.h"
#include "paths.h"

namespace ostrel::scripting {
namespace {

// Whether `dir` (links followed: a drive's directory may be reached through one) is the folder
// whose status is `st`.
bool same_folder(const char* dir, const struct statx& st) {
  struct statx root;
  if (statx(AT_FDCWD, dir, 0, STATX_INO, &root) != 0) return false;
  return root.stx_ino == st.stx_ino && root.stx_dev_major == st.stx_dev_major &&
         root.stx_dev_minor == st.stx_dev_minor;
}

}  // namespace

bool is_root_folder(const struct statx& st) {
  if (!S_ISDIR(st.stx_mode)) return false;
  if (same_folder("/", st)) return true;
  for (const DriveMapping& drive : current_drive_table())
    if (same_folder(drive.dir.c_str(), st)) return true;
  return false;
}

void refuse_root_folder(const struct statx& st) {
  if (is_root_folder(st)) fail(CTL_E_PERMISSIONDENIED);
}

}  // namespace ostrel::scripting
