// CopyFile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "calls/descriptor.h"
#include "calls/errors.h"
#include "items/item_info.h"
#include "items/place.h"
#include "operations/destination_folder.h"
#include "operations/file_bytes_copy.h"
#include "operations/operations.h"
#include "paths/paths.h"

namespace ostrel::scripting {

void copy_file(const Location& source, const std::string& destination, bool overwrite) {
  // The one place where a link in the last component is followed: its content is copied.
  // O_NONBLOCK keeps a FIFO that replaced the file from blocking the open.
  Descriptor in(
      openat(source.dir_fd(), source.at_name(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in) fail_errno(errno, ItemKind::kFile);
  struct stat st;
  if (fstat(in.get(), &st) != 0) fail_errno(errno, ItemKind::kFile);
  if (S_ISDIR(st.st_mode)) fail(CTL_E_FILENOTFOUND);
  if (!S_ISREG(st.st_mode)) fail(CTL_E_BADFILENAMEORNUMBER);
  fcntl(in.get(), F_SETFL, 0);

  Location target = reach_place(destination).where;
  if (target.name().empty()) fail(CTL_E_PERMISSIONDENIED);  // the root is no file name
  Descriptor folder = open_destination_folder(target);
  std::string name(target.name());

  struct stat existing;
  bool exists = fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists) {
    if (existing.st_dev == st.st_dev && existing.st_ino == st.st_ino)
      fail(CTL_E_PERMISSIONDENIED);  // the file onto itself: left untouched
    if (S_ISDIR(existing.st_mode)) fail(CTL_E_PERMISSIONDENIED);
    if (!overwrite) fail(CTL_E_FILEALREADYEXISTS);
    if (entry_is_read_only(folder.get(), name.c_str(), existing.st_mode))
      fail(CTL_E_PERMISSIONDENIED);
  }
  // A new file is taken only while its name is still free: an entry that appeared since the
  // check is not replaced unchecked.
  CopySession session;
  copy_regular_file(in.get(), st, {folder.get(), name.c_str(), exists ? &existing : nullptr, true},
                    session);
}

}  // namespace ostrel::scripting
