/*
 * Moves and renames items for the scripts' members. The destination is first turned into an open
 * parent folder and a name, then rename_checked tries a single rename. When that reports another
 * file system, the two moves copy the item and only then delete the source, while rename_item
 * treats it as an error. Failures leave through fail or fail_errno, so the code after a call may
 * rely on its success.
 */
#include "objects/moves.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "calls/descriptor.h"
#include "items/checked_item.h"
#include "items/place.h"
#include "operations/destination_folder.h"
#include "operations/file_bytes_copy.h"
#include "operations/operations.h"
#include "paths/name_text.h"
#include "paths/paths.h"
#include "paths/root_folders.h"

namespace ostrel::scripting {
namespace {

enum class Renamed { kDone, kOtherFileSystem };

// Renames the checked item `from` to `name` beneath `folder_fd`, never over an existing entry.
Renamed rename_checked(const Location& from, const ItemStatus& status, int folder_fd,
                       const std::string& name, ItemKind kind) {
  before_change("move", from);
  if (!still_leads_to(from.dir_fd(), from.at_name(), status.st))
    fail(errno == ENOENT ? (kind == ItemKind::kFile ? CTL_E_FILENOTFOUND : CTL_E_PATHNOTFOUND)
                         : CTL_E_PATHFILEACCESSERROR);
  // RENAME_NOREPLACE has the kernel test for an existing entry and rename in one step, so no other
  // process can slip a file in between. The folder is then synced to get the new name onto the
  // disk.
  if (::renameat2(from.dir_fd(), from.at_name(), folder_fd, name.c_str(), RENAME_NOREPLACE) == 0) {
    ::fsync(folder_fd);
    return Renamed::kDone;
  }
  switch (errno) {
    case EXDEV:
      return Renamed::kOtherFileSystem;
    case EEXIST:
    case ENOTEMPTY:
      fail(CTL_E_FILEALREADYEXISTS);
    case EINVAL:  // a folder into its own tree
      fail(CTL_E_PERMISSIONDENIED);
    default:
      fail_errno(errno, kind);
  }
}

struct Destination {
  Location where;
  Descriptor folder;
  std::string name;
};

Destination destination_of(const std::string& path) {
  Location where = reach_place(path).where;
  if (where.name().empty()) fail(CTL_E_PERMISSIONDENIED);  // the root is no name
  Descriptor folder = open_destination_folder(where);
  std::string name(where.name());
  return {std::move(where), std::move(folder), std::move(name)};
}

// Does not follow links, so a link whose target is gone still counts as an entry in the way.
bool exists_at(int folder_fd, const std::string& name) {
  struct stat st;
  return ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// A link is moved as the link: its own copy, not its target's content.
void copy_link_itself(const Location& from, const ItemStatus& status, const Destination& to) {
  // O_PATH with O_NOFOLLOW opens the link itself; without O_PATH, opening a link this way would
  // fail with ELOOP.
  Descriptor link(::openat(from.dir_fd(), from.at_name(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!link) fail_errno(errno, ItemKind::kFile);
  struct stat st;
  if (::fstat(link.get(), &st) != 0) fail_errno(errno, ItemKind::kFile);
  // The name may have been given to something else since the check, so the opened item must have
  // the same inode number and still be a link.
  if (st.st_ino != status.st.stx_ino || !S_ISLNK(st.st_mode)) fail(CTL_E_PATHFILEACCESSERROR);
  CopySession session;
  copy_link(link.get(), st, {to.folder.get(), to.name.c_str(), nullptr, true}, session);
}

}  // namespace

void move_file(const Location& from, const ItemStatus& status, const std::string& destination) {
  Destination to = destination_of(destination);
  if (rename_checked(from, status, to.folder.get(), to.name, ItemKind::kFile) == Renamed::kDone)
    return;
  // A rename refused for crossing file systems does not settle whether the name is taken, so that
  // is asked here before any copying.
  if (exists_at(to.folder.get(), to.name)) fail(CTL_E_FILEALREADYEXISTS);
  if (S_ISLNK(status.st.stx_mode))
    copy_link_itself(from, status, to);
  else
    copy_file(from, destination, /*overwrite=*/false);
  delete_file(from, status, /*force=*/true);
}

void move_folder(const Location& from, const ItemStatus& status, const std::string& destination) {
  refuse_root_folder(status.st);
  Destination to = destination_of(destination);
  if (rename_checked(from, status, to.folder.get(), to.name, ItemKind::kFolder) == Renamed::kDone)
    return;
  if (exists_at(to.folder.get(), to.name)) fail(CTL_E_FILEALREADYEXISTS);
  copy_folder(from, destination, /*overwrite=*/false);
  delete_folder(from, status, /*force=*/true);
}

Location rename_item(const Location& where, ItemKind kind, std::u16string_view name) {
  if (name.empty()) fail(CTL_E_ILLEGALFUNCTIONCALL);
  auto bytes = utf16_to_bytes(name);
  if (!bytes || *bytes == "." || *bytes == ".." || bytes->find_first_of("/\\") != std::string::npos)
    fail(CTL_E_BADFILENAMEORNUMBER);
  ItemStatus status = status_of(where, kind);
  if (kind == ItemKind::kFolder) refuse_root_folder(status.st);
  // For "/t/a.txt" and the name "b.txt" the path becomes "/t/b.txt"; the refusal of separators
  // above keeps it in this folder.
  const std::string path = join_path(split_parent(where.path()).parent, *bytes);
  Destination to = destination_of(path);
  if (rename_checked(where, status, to.folder.get(), to.name, kind) != Renamed::kDone)
    fail(kRenameAcrossDrives);  // the same folder: never another file system
  // A member of a local is not moved on return by itself; std::move saves a copy.
  return std::move(to.where);
}

}  // namespace ostrel::scripting
