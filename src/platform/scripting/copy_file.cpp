// CopyFile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "errors.h"
#include "file_copy.h"
#include "item_info.h"
#include "operations.h"
#include "paths.h"

namespace ostrel::scripting {

// An open descriptor, closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The folder that is to receive `destination`, open for creating entries and for fsync.
int open_destination_folder(const Location& destination) {
  if (destination.parent())
    return openat(destination.parent()->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string parent(split_parent(destination.path()).parent);
  return open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void copy_file(const Location& source, const std::string& destination, bool overwrite) {
  // The one place where a link in the last component is followed: its content is copied.
  // O_NONBLOCK keeps a FIFO that replaced the file from blocking the open.
  Descriptor in(
      openat(source.dir_fd(), source.at_name(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (in.get() < 0) fail_errno(errno, ItemKind::kFile);
  struct stat st;
  if (fstat(in.get(), &st) != 0) fail_errno(errno, ItemKind::kFile);
  if (S_ISDIR(st.st_mode)) fail(CTL_E_FILENOTFOUND);
  if (!S_ISREG(st.st_mode)) fail(CTL_E_BADFILENAMEORNUMBER);
  fcntl(in.get(), F_SETFL, 0);

  Location target = locate(destination);
  if (target.name().empty()) fail(CTL_E_PERMISSIONDENIED);  // the root is no file name
  Descriptor folder(open_destination_folder(target));
  if (folder.get() < 0) fail_errno(errno == ENOENT ? ENOTDIR : errno, ItemKind::kFolder);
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
  // A new file goes in place by a rename that refuses to replace: an entry that appeared
  // since the check is not replaced unchecked.
  CopyTarget to{folder.get(), name.c_str(), exists, !overwrite, true, exists ? &existing : nullptr};
  if (int err = copy_regular_file(in.get(), st, to)) fail_errno(err, ItemKind::kFile);
}

}  // namespace ostrel::scripting
