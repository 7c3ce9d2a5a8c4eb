// DeleteFile and DeleteFolder.
//
// A folder goes in two passes: a parallel walk removes every entry that is not a folder
// (the read-only checks and unlinks are nearly all the work), then a serial depth-first walk
// removes the emptied folders from the bottom up, and anything that appeared meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "calls/errors.h"
#include "calls/stretch.h"
#include "items/checked_item.h"
#include "items/item_info.h"
#include "operations/operations.h"
#include "ostrel/com/unique_fd.h"
#include "paths/root_folders.h"
#include "walks/parallel_walk.h"
#include "walks/tree_walk.h"

namespace ostrel::scripting {
namespace {

constexpr unsigned int kEntryFields = STATX_TYPE | STATX_MODE | STATX_INO;

// With force off, an entry met during a walk (its status `st`) is checked for read-only as
// the service enforces it, and its name then proved to lead still to the entry checked, right
// before the removal. Returns 0, EACCES for a read-only entry, or ESTALE when another item
// stands there now.
int check_status(int dir_fd, const char* name, const struct statx& st, bool force) {
  if (force) return 0;
  if (entry_is_read_only(dir_fd, name, st.stx_mode)) return EACCES;
  return still_leads_to(dir_fd, name, st) || errno == ENOENT ? 0 : ESTALE;
}

// The same for an entry not yet looked at. An entry already gone passes: its removal finds
// it gone.
int check_entry(int dir_fd, const char* name, bool force) {
  if (force) return 0;
  struct statx st;
  if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, kEntryFields, &st) != 0) return 0;
  return check_status(dir_fd, name, st, force);
}

class RemoveNonFolders final : public ParallelWalkVisitor {
 public:
  RemoveNonFolders(bool force, const RootFolders& roots) : force_(force), roots_(roots) {}
  int entry(int dir_fd, const char* name, uint64_t&) override {
    if (int err = check_entry(dir_fd, name, force_)) return err;
    if (unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT || errno == EISDIR) return 0;
    return errno;
  }
  // A drive's root met inside the tree stops the walk before anything in it is touched.
  int folder(int dir_fd, const char* name) override {
    struct statx st;
    if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, kEntryFields, &st) != 0) return 0;
    if (roots_.contains(st)) return EACCES;
    return check_status(dir_fd, name, st, force_);
  }

 private:
  bool force_;
  const RootFolders& roots_;
};

class DeleteWalk {
 public:
  DeleteWalk(int root_fd, bool force, const RootFolders& roots)
      : dirs_(root_fd), force_(force), roots_(roots) {}

  void run() {
    if (int err = read_level({})) fail_errno(err, ItemKind::kFolder);
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.end) {
        leave();
        continue;
      }
      const size_t i = level.next++;
      // Stable until the next level is read: enter() reads it before that.
      const char* name = names_.data() + offsets_[i];
      between_entries("delete", dirs_.top(), name);
      unsigned char type = types_[i];
      if (type == DT_UNKNOWN) type = entry_type(dirs_.top(), name);
      if (type == DT_DIR)
        enter(name);
      else
        remove_entry(name);
    }
  }

 private:
  // The folder as it was entered, by device and inode.
  struct Identity {
    uint64_t ino = 0;
    uint32_t dev_major = 0, dev_minor = 0;
  };
  // A level's entries are [first, end) of the shared lists below, the ones from `next` on
  // still to be visited: a level of a walk as deep as the tree keeps its identity, its entries
  // and nothing else, with no allocation of its own.
  struct Level {
    uint32_t first = 0, end = 0, next = 0;
    Identity opened;
  };

  // Lists the top folder as a new level.
  int read_level(Identity opened) {
    if (int err = listing_.read(dirs_.top())) return err;
    const auto first = static_cast<uint32_t>(offsets_.size());
    for (size_t i = 0; i < listing_.size(); ++i) {
      const char* name = listing_.name(i);
      offsets_.push_back(static_cast<uint32_t>(names_.size()));
      names_.append(name, std::strlen(name) + 1);
      types_.push_back(listing_.type(i));
    }
    listing_.clear();
    levels_.push_back({first, static_cast<uint32_t>(offsets_.size()), first, opened});
    return 0;
  }

  // Gives back the entries of the level that was just left.
  void drop_entries(const Level& level) {
    if (level.first < offsets_.size()) names_.resize(offsets_[level.first]);
    offsets_.resize(level.first);
    types_.resize(level.first);
  }

  void remove_entry(const char* name) {
    if (int err = check_entry(dirs_.top(), name, force_)) fail_errno(err, ItemKind::kFile);
    if (unlinkat(dirs_.top(), name, 0) == 0 || errno == ENOENT) return;
    if (errno == EISDIR) return enter(name);  // became a folder since it was listed
    fail_errno(errno, ItemKind::kFile);
  }

  void enter(const char* name) {
    if (int err = check_entry(dirs_.top(), name, force_)) fail_errno(err, ItemKind::kFolder);
    if (int err = dirs_.push(name)) {
      if (err == ELOOP || err == ENOTDIR) return remove_entry(name);  // now a link or file
      if (err == ENOENT) return;
      fail_errno(err, ItemKind::kFolder);
    }
    struct statx opened;
    if (statx(dirs_.top(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &opened) != 0)
      fail_errno(errno, ItemKind::kFolder);
    if (roots_.contains(opened)) fail(CTL_E_PERMISSIONDENIED);  // moved in meanwhile
    if (int err = read_level({opened.stx_ino, opened.stx_dev_major, opened.stx_dev_minor}))
      fail_errno(err, ItemKind::kFolder);
  }

  // The top folder is empty now: close it and remove it from its parent, provided its name
  // still leads to the folder that was emptied.
  void leave() {
    struct statx emptied {};
    emptied.stx_ino = levels_.back().opened.ino;
    emptied.stx_dev_major = levels_.back().opened.dev_major;
    emptied.stx_dev_minor = levels_.back().opened.dev_minor;
    drop_entries(levels_.back());
    levels_.pop_back();
    if (levels_.empty()) return;
    if (int err = dirs_.pop()) fail_errno(err, ItemKind::kFolder);
    const Level& parent = levels_.back();
    const char* name = names_.data() + offsets_[parent.next - 1];
    if (!still_leads_to(dirs_.top(), name, emptied)) {
      if (errno == ENOENT) return;
      fail(CTL_E_PATHFILEACCESSERROR);
    }
    if (unlinkat(dirs_.top(), name, AT_REMOVEDIR) != 0 && errno != ENOENT)
      fail_errno(errno, ItemKind::kFolder);
  }

  DirStack dirs_;
  bool force_;
  const RootFolders& roots_;
  EntryList listing_;              // one folder's listing, copied into the lists below
  std::string names_;              // every open level's names, NUL-terminated, deepest level last
  std::vector<uint32_t> offsets_;  // as a listing's, within 4 GiB of names
  std::vector<unsigned char> types_;
  std::deque<Level> levels_;  // grows a level at a time, never by copying every level
};

// Removes the name of a checked item, right after proving that it still leads to that item
// (unlinkat has no descriptor form); a status read in the current stretch is proof enough
// (stretch.h). Returns false with errno when it cannot.
bool try_remove_checked(const Location& where, const struct statx& checked, int flags,
                        bool read_in_stretch = false) {
  before_change("delete", where);
  if (!(read_in_stretch && current_stretch() != 0) &&
      !still_leads_to(where.dir_fd(), where.at_name(), checked))
    return false;
  return unlinkat(where.dir_fd(), where.at_name(), flags) == 0;
}

void remove_checked(const Location& where, const struct statx& checked, int flags, ItemKind kind,
                    bool read_in_stretch = false) {
  if (try_remove_checked(where, checked, flags, read_in_stretch)) return;
  fail(errno == ESTALE ? CTL_E_PATHFILEACCESSERROR : code_for_errno(errno, kind));
}

bool is_checked_folder(int fd, const struct statx& checked) {
  return is_same_folder(fd, makedev(checked.stx_dev_major, checked.stx_dev_minor), checked.stx_ino);
}

}  // namespace

void delete_file(const Location& file, bool force) {
  delete_file(file, status_of(file, ItemKind::kFile), force);
}

void delete_file(const Location& file, const ItemStatus& status, bool force, bool read_in_stretch) {
  if (!force && is_read_only(file, status)) fail(CTL_E_PERMISSIONDENIED);
  remove_checked(file, status.st, 0, ItemKind::kFile, read_in_stretch);
}

void delete_folder(const Location& folder, bool force) {
  (void)delete_folder(folder, status_of(folder, ItemKind::kFolder), force);
}

bool delete_folder(const Location& folder, const ItemStatus& status, bool force) {
  refuse_root_folder(status.st);
  if (!force && is_read_only(folder, status)) fail(CTL_E_PERMISSIONDENIED);
  // An empty folder (as the tree clear leaves each one) goes at once; only a folder that
  // holds something is walked.
  if (try_remove_checked(folder, status.st, AT_REMOVEDIR)) return true;
  if (errno != ENOTEMPTY && errno != EEXIST) fail_errno(errno, ItemKind::kFolder);
  com::UniqueFd fd(open_folder_at(folder.dir_fd(), folder.at_name()));
  if (!fd) fail_errno(errno == ELOOP ? ENOTDIR : errno, ItemKind::kFolder);
  if (!is_checked_folder(fd.get(), status.st))
    fail(CTL_E_PATHFILEACCESSERROR);  // another folder stands at the name now
  com::UniqueFd files_fd(dup(fd.get()));
  if (!files_fd) fail_errno(errno, ItemKind::kFolder);
  const RootFolders roots;
  RemoveNonFolders files(force, roots);
  if (int err = parallel_walk(files_fd.release(), "delete", files, nullptr))
    fail_errno(err, ItemKind::kFolder);
  DeleteWalk(fd.release(), force, roots).run();
  remove_checked(folder, status.st, AT_REMOVEDIR, ItemKind::kFolder);
  return false;
}

}  // namespace ostrel::scripting
