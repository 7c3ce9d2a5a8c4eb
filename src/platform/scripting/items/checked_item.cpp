#include "items/checked_item.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "ostrel/scripting/test_hooks.h"
#include "paths/kept_identities.h"
#include "paths/path_walk.h"

namespace ostrel::scripting {
namespace {

constexpr unsigned int kCheckedFields =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO | STATX_CTIME;

// Linux 6.6 changes a mode through an O_PATH descriptor in one call (fchmod refuses such a
// descriptor). Its number is the same on every architecture.
constexpr long kFchmodat2Call = 452;
std::atomic<bool> fchmodat2_missing{false};

bool same_item(const struct statx& a, const struct statx& b) {
  return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major &&
         a.stx_dev_minor == b.stx_dev_minor;
}

}  // namespace

CheckedItem::CheckedItem(const Location& where, ItemKind kind)
    : fd_(openat(where.dir_fd(), where.at_name(), O_PATH | O_NOFOLLOW | O_CLOEXEC)),
      kind_(kind),
      dir_fd_(where.dir_fd()) {
  if (!fd_) {
    const int err = errno;
    stat_item(where, kind);  // the lookup by name tells why, with the service's error
    fail_errno(err, kind);
  }
  // A failure from here on leaves through the members' owners, which close what was opened.
  if (statx(fd_.get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kCheckedFields, &st_) != 0)
    fail_errno(errno, kind);
  check_kept_status(where.path(), st_);
  if (is_file_or_folder()) open_again(where);
}

CheckedItem::~CheckedItem() = default;

// The extended-attribute calls refuse an O_PATH descriptor, so a regular file or folder is
// opened a second time by its name, for reading (no effect of its own; a FIFO or link that
// took the name meanwhile neither blocks nor is followed), and proved by device and inode to
// be the item just checked. A caller without read access keeps none: the stored flags then
// read as unreadable, as they would through any descriptor.
void CheckedItem::open_again(const Location& where) {
  before_change("open", where);
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                    (S_ISDIR(st_.stx_mode) ? O_DIRECTORY : 0);
  opened_.reset(openat(where.dir_fd(), where.at_name(), flags));
  if (!opened_) {
    opened_error_ = errno;
    if (errno == EACCES) return;
  } else {
    struct statx now;
    if (statx(opened_.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &now) == 0 &&
        same_item(now, st_))
      return;
  }
  // Gone, or another item (or a link) holds the name: a lost race, and nothing was changed.
  const int err = opened_error_ == ENOENT ? ENOENT : 0;
  if (err) fail_errno(err, kind_);
  fail(CTL_E_PATHFILEACCESSERROR);
}

// A file with several names may have been linked into this folder by its owner's neighbour: the
// kernel lets root link any file, and lets every user link the files of others where
// fs.protected_hardlinks is off. Its mode and flags are then those of a file outside the tree
// too, so a privileged caller changes them only where the file's owner owns the folder that
// holds it.
void CheckedItem::refuse_foreign_link() const {
  if (!S_ISREG(st_.stx_mode) || st_.stx_nlink <= 1 || !caller_is_privileged()) return;
  struct statx folder;
  if (statx(dir_fd_, "", AT_EMPTY_PATH, STATX_UID, &folder) != 0) fail_errno(errno, kind_);
  if (folder.stx_uid != st_.stx_uid) fail(CTL_E_PERMISSIONDENIED);
}

void CheckedItem::change_mode(mode_t mode) const {
  if (!is_file_or_folder()) fail(CTL_E_PERMISSIONDENIED);
  refuse_foreign_link();
  const auto imitated = Hooks().without_fchmodat2;
  if (!(imitated && imitated()) && !fchmodat2_missing.load(std::memory_order_relaxed)) {
    if (syscall(kFchmodat2Call, fd_.get(), "", mode, AT_EMPTY_PATH) == 0) return;
    // Some system-call filters answer EPERM for a call they do not know; the older way
    // below then decides, and gives EPERM again where the change is really refused.
    if (errno != ENOSYS && errno != EPERM) fail_errno(errno, kind_);
    if (errno == ENOSYS) fchmodat2_missing.store(true, std::memory_order_relaxed);
  }
  if (!opened_) fail_errno(opened_error_, kind_);
  if (fchmod(opened_.get(), mode) != 0) fail_errno(errno, kind_);
}

StoredValue CheckedItem::read_stored() const {
  if (is_link()) return {StoredValue::kUnsupported, {}, EPERM};
  if (!opened_) return {StoredValue::kUnsupported, {}, opened_error_};
  return read_stored_value_of(opened_.get());
}

void CheckedItem::write_stored(const std::string& bytes) const {
  if (!is_file_or_folder() || !opened_) fail(CTL_E_PERMISSIONDENIED);
  refuse_foreign_link();
  write_stored_value_of(opened_.get(), bytes, kind_);
}

void CheckedItem::remove_stored() const {
  if (!is_file_or_folder() || !opened_) fail(CTL_E_PERMISSIONDENIED);
  refuse_foreign_link();
  remove_stored_value_of(opened_.get(), kind_);
}

bool still_leads_to(int dir_fd, const char* name, const struct statx& checked) {
  struct statx now;
  if (statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO, &now) != 0) return false;
  if (same_item(now, checked)) return true;
  errno = ESTALE;
  return false;
}

void before_change(const char* change, const Location& where) {
  if (auto hook = Hooks().before_change) hook(change, where.dir_fd(), where.at_name());
}

}  // namespace ostrel::scripting
