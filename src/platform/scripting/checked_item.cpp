#include "checked_item.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "ostrel/scripting/file_system_object.h"
#include "ostrel/scripting/test_hooks.h"

namespace ostrel::scripting {
namespace {

constexpr unsigned int kCheckedFields =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_CTIME;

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
    : fd_(openat(where.dir_fd(), where.at_name(), O_PATH | O_NOFOLLOW | O_CLOEXEC)), kind_(kind) {
  if (fd_ < 0) {
    const int err = errno;
    stat_item(where, kind);  // the lookup by name tells why, with the service's error
    fail_errno(err, kind);
  }
  if (statx(fd_, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kCheckedFields, &st_) != 0) {
    const int err = errno;
    close(fd_);
    fail_errno(err, kind);
  }
}

CheckedItem::~CheckedItem() {
  close(fd_);
}

void CheckedItem::change_mode(mode_t mode) const {
  if (!is_file_or_folder()) fail(CTL_E_PERMISSIONDENIED);
  if (!fchmodat2_missing.load(std::memory_order_relaxed)) {
    if (syscall(kFchmodat2Call, fd_, "", mode, AT_EMPTY_PATH) == 0) return;
    // Some system-call filters answer EPERM for a call they do not know; the older way
    // below then decides, and gives EPERM again where the change is really refused.
    if (errno != ENOSYS && errno != EPERM) fail_errno(errno, kind_);
    if (errno == ENOSYS) fchmodat2_missing.store(true, std::memory_order_relaxed);
  }
  // Older kernels: the descriptor's own name in /proc leads to this very item (it is no link).
  const std::string path = "/proc/self/fd/" + std::to_string(fd_);
  if (chmod(path.c_str(), mode) != 0) fail_errno(errno, kind_);
}

StoredValue CheckedItem::read_stored() const {
  if (is_link()) return {StoredValue::kUnsupported, {}, EPERM};
  return read_stored_value_of(fd_);
}

void CheckedItem::write_stored(const std::string& bytes) const {
  if (!is_file_or_folder()) fail(CTL_E_PERMISSIONDENIED);
  write_stored_value_of(fd_, bytes, kind_);
}

void CheckedItem::remove_stored() const {
  if (!is_file_or_folder()) fail(CTL_E_PERMISSIONDENIED);
  remove_stored_value_of(fd_, kind_);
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
