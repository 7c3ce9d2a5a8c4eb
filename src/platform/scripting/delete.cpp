// DeleteFile and DeleteFolder.
//
// A folder goes in two passes: a parallel walk removes every entry that is not a folder
// (the read-only checks and unlinks are nearly all the work), then a serial depth-first walk
// removes the emptied folders from the bottom up, and anything that appeared meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "errors.h"
#include "item_info.h"
#include "operations.h"
#include "parallel_walk.h"
#include "root_folders.h"
#include "tree_walk.h"

namespace ostrel::scripting {
namespace {

// Read-only as the service enforces it, for an entry met during a walk.
bool read_only_entry(int dir_fd, const char* name) {
  struct stat st;
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return entry_is_read_only(dir_fd, name, st.st_mode);
}

class RemoveNonFolders final : public ParallelWalkVisitor {
 public:
  explicit RemoveNonFolders(bool force) : force_(force) {}
  int entry(int dir_fd, const char* name, uint64_t&) override {
    if (!force_ && read_only_entry(dir_fd, name)) return EACCES;
    if (unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT || errno == EISDIR) return 0;
    return errno;
  }
  int folder(int dir_fd, const char* name) override {
    return !force_ && read_only_entry(dir_fd, name) ? EACCES : 0;
  }

 private:
  bool force_;
};

class DeleteWalk {
 public:
  DeleteWalk(int root_fd, bool force) : dirs_(root_fd), force_(force) {}

  void run() {
    levels_.emplace_back();
    if (int err = levels_.back().read(dirs_.top())) fail_errno(err, ItemKind::kFolder);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.size()) {
        leave();
        continue;
      }
      size_t i = level.next++;
      const char* name = level.name(i);
      between_entries("delete", dirs_.top(), name);
      unsigned char type = level.type(i);
      if (type == DT_UNKNOWN) type = entry_type(dirs_.top(), name);
      if (type == DT_DIR)
        enter(name);
      else
        remove_entry(name);
    }
  }

 private:
  struct Level : EntryList {
    size_t next = 0;
  };

  void remove_entry(const char* name) {
    if (!force_ && read_only_entry(dirs_.top(), name)) fail(CTL_E_PERMISSIONDENIED);
    if (unlinkat(dirs_.top(), name, 0) == 0 || errno == ENOENT) return;
    if (errno == EISDIR) return enter(name);  // became a folder since it was listed
    fail_errno(errno, ItemKind::kFile);
  }

  void enter(const char* name) {
    if (!force_ && read_only_entry(dirs_.top(), name)) fail(CTL_E_PERMISSIONDENIED);
    if (int err = dirs_.push(name)) {
      if (err == ELOOP || err == ENOTDIR) return remove_entry(name);  // now a link or file
      if (err == ENOENT) return;
      fail_errno(err, ItemKind::kFolder);
    }
    levels_.emplace_back();
    if (int err = levels_.back().read(dirs_.top())) fail_errno(err, ItemKind::kFolder);
  }

  // The top folder is empty now: close it and remove it from its parent.
  void leave() {
    levels_.pop_back();
    if (levels_.empty()) return;
    if (int err = dirs_.pop()) fail_errno(err, ItemKind::kFolder);
    Level& parent = levels_.back();
    const char* name = parent.name(parent.next - 1);
    if (unlinkat(dirs_.top(), name, AT_REMOVEDIR) != 0 && errno != ENOENT)
      fail_errno(errno, ItemKind::kFolder);
  }

  DirStack dirs_;
  bool force_;
  std::vector<Level> levels_;
};

}  // namespace

void delete_file(const Location& file, bool force) {
  delete_file(file, status_of(file, ItemKind::kFile), force);
}

void delete_file(const Location& file, const ItemStatus& status, bool force) {
  if (!force && is_read_only(file, status)) fail(CTL_E_PERMISSIONDENIED);
  if (unlinkat(file.dir_fd(), file.at_name(), 0) != 0) fail_errno(errno, ItemKind::kFile);
}

void delete_folder(const Location& folder, bool force) {
  delete_folder(folder, status_of(folder, ItemKind::kFolder), force);
}

void delete_folder(const Location& folder, const ItemStatus& status, bool force) {
  refuse_root_folder(status.st);
  if (!force && is_read_only(folder, status)) fail(CTL_E_PERMISSIONDENIED);
  // An empty folder (as the tree clear leaves each one) goes at once; only a folder that
  // holds something is walked.
  if (unlinkat(folder.dir_fd(), folder.at_name(), AT_REMOVEDIR) == 0) return;
  if (errno != ENOTEMPTY && errno != EEXIST) fail_errno(errno, ItemKind::kFolder);
  int fd = open_folder_at(folder.dir_fd(), folder.at_name());
  if (fd < 0) fail_errno(errno == ELOOP ? ENOTDIR : errno, ItemKind::kFolder);
  int files_fd = dup(fd);
  if (files_fd < 0) {
    int err = errno;
    close(fd);
    fail_errno(err, ItemKind::kFolder);
  }
  RemoveNonFolders files(force);
  if (int err = parallel_walk(files_fd, "delete", files, nullptr)) {
    close(fd);
    fail_errno(err, ItemKind::kFolder);
  }
  DeleteWalk(fd, force).run();
  if (unlinkat(folder.dir_fd(), folder.at_name(), AT_REMOVEDIR) != 0)
    fail_errno(errno, ItemKind::kFolder);
}

}  // namespace ostrel::scripting
