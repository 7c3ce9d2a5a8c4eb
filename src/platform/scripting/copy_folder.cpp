// CopyFolder: a lockstep walk of the source tree and the destination tree.
//
// A failing item does not stop the copy: the others are copied and the first failure is
// reported at the end. The copy is synced once, with syncfs on the destination's file
// system, rather than file by file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "errors.h"
#include "file_copy.h"
#include "item_info.h"
#include "operations.h"
#include "paths.h"
#include "tree_walk.h"

namespace ostrel::scripting {
namespace {

int open_directory(int dir_fd, const char* name) {
  return openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

class CopyWalk {
 public:
  CopyWalk(int source_root, int target_root, bool target_fresh, bool overwrite)
      : sources_(source_root), targets_(target_root), overwrite_(overwrite) {
    struct stat st;
    if (fstat(target_root, &st) == 0) target_dev_ = st.st_dev, target_ino_ = st.st_ino;
    begin_level(target_fresh);
  }

  // The first failure, if any.
  std::optional<HRESULT> run() {
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.entries.size()) {
        leave();
        continue;
      }
      size_t i = level.next++;
      const char* name = level.entries.name(i);
      between_entries("copy", sources_.top(), name);
      unsigned char type = level.entries.type(i);
      if (type == DT_UNKNOWN) type = entry_type(sources_.top(), name);
      copy_entry(name, type);
    }
    if (syncfs(targets_.top()) != 0) record(errno, ItemKind::kFolder);
    return failure_;
  }

 private:
  struct Level {
    EntryList entries;
    size_t next = 0;
    bool fresh = false;  // created by this copy: nothing in it to replace
    struct stat source {};
  };

  void record(int err, ItemKind kind) {
    if (!failure_) failure_ = code_for_errno(err, kind);
  }
  void record_code(HRESULT code) {
    if (!failure_) failure_ = code;
  }

  void begin_level(bool fresh) {
    levels_.emplace_back();
    Level& level = levels_.back();
    level.fresh = fresh;
    fstat(sources_.top(), &level.source);
    if (int err = level.entries.read(sources_.top())) record(err, ItemKind::kFolder);
  }

  void copy_entry(const char* name, unsigned char type) {
    switch (type) {
      case DT_DIR:
        return copy_subfolder(name);
      case DT_REG:
        return copy_file_entry(name);
      case DT_LNK:
        return copy_link_entry(name);
      case DT_UNKNOWN:
        return;  // gone since it was listed
      default:
        return record_code(CTL_E_BADFILENAMEORNUMBER);  // a socket, FIFO or device
    }
  }

  // Checks an existing destination entry; true when it may be replaced.
  bool may_replace(const char* name, bool& exists) {
    exists = false;
    if (levels_.back().fresh) return true;
    struct stat st;
    if (fstatat(targets_.top(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    exists = true;
    if (S_ISDIR(st.st_mode)) {
      record_code(CTL_E_PERMISSIONDENIED);
      return false;
    }
    if (!overwrite_) {
      record_code(CTL_E_FILEALREADYEXISTS);
      return false;
    }
    if (entry_is_read_only(targets_.top(), name, st.st_mode)) {
      record_code(CTL_E_PERMISSIONDENIED);
      return false;
    }
    return true;
  }

  void copy_file_entry(const char* name) {
    int in = openat(sources_.top(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
      if (errno == ELOOP) return copy_link_entry(name);  // a link now
      if (errno != ENOENT) record(errno, ItemKind::kFile);
      return;
    }
    struct stat st;
    if (fstat(in, &st) != 0) {
      record(errno, ItemKind::kFile);
    } else if (!S_ISREG(st.st_mode)) {
      record_code(S_ISDIR(st.st_mode) ? CTL_E_PATHFILEACCESSERROR : CTL_E_BADFILENAMEORNUMBER);
    } else {
      bool exists;
      if (may_replace(name, exists)) {
        // New files too go through a temporary name: a copy cut short (a full disk, a killed
        // process) must never leave a part of a file under the file's own name.
        CopyTarget to{targets_.top(), name, /*through_temporary=*/true, false, false};
        if (int err = copy_regular_file(in, st, to)) record(err, ItemKind::kFile);
      }
    }
    close(in);
  }

  void copy_link_entry(const char* name) {
    bool exists;
    if (!may_replace(name, exists)) return;
    CopyTarget to{targets_.top(), name, true, false, false};
    if (int err = copy_link(sources_.top(), name, to)) record(err, ItemKind::kFile);
  }

  void copy_subfolder(const char* name) {
    bool fresh = true;
    if (mkdirat(targets_.top(), name, 0700) != 0) {
      if (errno != EEXIST) return record(errno, ItemKind::kFolder);
      fresh = false;  // merged into
    }
    int target = open_directory(targets_.top(), name);
    if (target < 0) {
      // Something that is not a folder holds the name.
      return record_code(errno == ELOOP || errno == ENOTDIR
                             ? CTL_E_FILEALREADYEXISTS
                             : code_for_errno(errno, ItemKind::kFolder));
    }
    if (int err = sources_.push(name)) {
      close(target);
      if (fresh) unlinkat(targets_.top(), name, AT_REMOVEDIR);
      if (err == ELOOP || err == ENOTDIR) return copy_entry(name, entry_type(sources_.top(), name));
      if (err != ENOENT) record(err, ItemKind::kFolder);
      return;
    }
    struct stat st;
    if (fstat(sources_.top(), &st) == 0 && st.st_dev == target_dev_ && st.st_ino == target_ino_) {
      // The destination itself inside the source (it moved there during the copy).
      sources_.pop();
      close(target);
      return record_code(CTL_E_PERMISSIONDENIED);
    }
    targets_.push_open(target);
    begin_level(fresh);
  }

  // The subfolder is copied: give it the source's mode and times, then go back up.
  void leave() {
    Level& level = levels_.back();
    struct timespec times[2] = {level.source.st_atim, level.source.st_mtim};
    if (fchmod(targets_.top(), level.source.st_mode & 07777) != 0 ||
        futimens(targets_.top(), times) != 0)
      record(errno, ItemKind::kFolder);
    if (levels_.size() == 1) {
      levels_.pop_back();
      return;
    }
    levels_.pop_back();
    if (int err = sources_.pop()) record(err, ItemKind::kFolder);
    if (int err = targets_.pop()) record(err, ItemKind::kFolder);
    if (sources_.depth() != targets_.depth()) fail(CTL_E_PATHFILEACCESSERROR);
  }

  DirStack sources_;
  DirStack targets_;
  bool overwrite_;
  dev_t target_dev_ = 0;
  ino_t target_ino_ = 0;
  std::vector<Level> levels_;
  std::optional<HRESULT> failure_;
};

// Refuses a destination that is the source or lies inside it, by device and inode: the
// folder `parent_fd` and each of its ancestors up to the root is compared with the source.
void refuse_copy_into_itself(int parent_fd, const struct stat& source) {
  int fd = openat(parent_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  while (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) != 0) break;
    if (st.st_dev == source.st_dev && st.st_ino == source.st_ino) {
      close(fd);
      fail(CTL_E_PERMISSIONDENIED);
    }
    int up = openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat up_st;
    bool at_root = up < 0 || fstat(up, &up_st) != 0 ||
                   (up_st.st_dev == st.st_dev && up_st.st_ino == st.st_ino);
    close(fd);
    if (at_root) {
      if (up >= 0) close(up);
      return;
    }
    fd = up;
  }
  if (fd >= 0) close(fd);
}

int open_parent_of(const Location& target) {
  if (target.parent())
    return openat(target.parent()->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string parent(split_parent(target.path()).parent);
  return open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

void copy_folder(const Location& source, const std::string& destination, bool overwrite) {
  int source_fd = open_folder_at(source.dir_fd(), source.at_name());
  if (source_fd < 0) fail_errno(errno == ELOOP ? ENOTDIR : errno, ItemKind::kFolder);
  DirStack guard(source_fd);  // closes it on every path out
  struct stat source_st;
  if (fstat(source_fd, &source_st) != 0) fail_errno(errno, ItemKind::kFolder);

  Location target = locate(destination);
  if (target.name().empty()) fail(CTL_E_PERMISSIONDENIED);
  int parent_fd = open_parent_of(target);
  if (parent_fd < 0) fail_errno(errno == ENOENT ? ENOTDIR : errno, ItemKind::kFolder);
  DirStack parent_guard(parent_fd);
  refuse_copy_into_itself(parent_fd, source_st);

  std::string name(target.name());
  bool fresh = false;
  if (mkdirat(parent_fd, name.c_str(), 0700) == 0) {
    fresh = true;
  } else if (errno != EEXIST) {
    fail_errno(errno, ItemKind::kFolder);
  }
  int target_fd = open_directory(parent_fd, name.c_str());
  if (target_fd < 0)
    fail(errno == ELOOP || errno == ENOTDIR ? CTL_E_FILEALREADYEXISTS
                                            : code_for_errno(errno, ItemKind::kFolder));
  struct stat target_st;
  if (fstat(target_fd, &target_st) != 0 ||
      (target_st.st_dev == source_st.st_dev && target_st.st_ino == source_st.st_ino)) {
    close(target_fd);
    fail(CTL_E_PERMISSIONDENIED);  // onto itself
  }
  int walk_source = dup(source_fd);
  if (walk_source < 0) {
    close(target_fd);
    fail_errno(errno, ItemKind::kFolder);
  }
  auto failure = CopyWalk(walk_source, target_fd, fresh, overwrite).run();
  if (failure) fail(*failure);
}

}  // namespace ostrel::scripting
