#include "items/item_info.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <linux/limits.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <string>
#include <string_view>

#include "calls/thread_parts.h"
#include "items/checked_item.h"
#include "ostrel/com/civil_date.h"
#include "ostrel/scripting/test_hooks.h"
#include "paths/paths.h"

namespace ostrel::scripting {
namespace {

constexpr const char kDosAttrib[] = "user.DOSATTRIB";

// Extended-attribute calls have no *at() form before Linux 6.13; /proc/self/fd/N/name reaches
// the name beneath the open folder without resolving the path again. Calls `use` with that
// path, spelled on the stack where it fits: on an older kernel every file of a tree clear
// takes this way.
template <class Use>
auto with_xattr_path(int dir_fd, const char* name, Use&& use) {
  if (dir_fd == AT_FDCWD) return use(name);
  constexpr std::string_view kPrefix = "/proc/self/fd/";
  const std::string_view tail(name);
  char spelled[kPrefix.size() + 16 + NAME_MAX + 2];
  if (tail.size() > NAME_MAX)
    return use((std::string(kPrefix) + std::to_string(dir_fd) + "/" + name).c_str());
  char* at = std::copy(kPrefix.begin(), kPrefix.end(), spelled);
  at = std::to_chars(at, spelled + kPrefix.size() + 16, dir_fd).ptr;
  *at++ = '/';
  at = std::copy(tail.begin(), tail.end(), at);
  *at = '\0';
  return use(static_cast<const char*>(spelled));
}

// Linux 6.13 reads an extended attribute beneath a folder descriptor in one call, without
// the walk through /proc that the path form costs. Its number and argument block are the
// same on every architecture.
constexpr long kGetXattrAtCall = 464;
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};
std::atomic<bool> getxattrat_missing{false};

// lgetxattr of `name` beneath `dir_fd`: the size or -1 with errno.
ssize_t get_stored_bytes(int dir_fd, const char* name, char* buffer, size_t size) {
  if (!getxattrat_missing.load(std::memory_order_relaxed)) {
    XattrArgs args{reinterpret_cast<uintptr_t>(buffer), static_cast<uint32_t>(size), 0};
    long n =
        syscall(kGetXattrAtCall, dir_fd, name, AT_SYMLINK_NOFOLLOW, kDosAttrib, &args, sizeof args);
    // The common answers are taken as they are; anything else (a kernel or a filter that
    // does not know the call among them) is asked again the older way, which decides.
    if (n >= 0 || errno == ENODATA || errno == ERANGE) return n;
    if (errno == ENOSYS) getxattrat_missing.store(true, std::memory_order_relaxed);
  }
  return with_xattr_path(
      dir_fd, name, [&](const char* path) { return lgetxattr(path, kDosAttrib, buffer, size); });
}

// Stored flags remembered by the item's device, inode and change time. Every change of an
// extended attribute sets the change time to the clock's present, so a remembered value is
// the current one for as long as the change time reads the same, provided the status was
// settled when the value was read (see change_time_settled). That holds whichever thread made
// the change, so each thread keeps a cache of its own, which no other thread reaches and which
// needs no lock; a write forgets the writing thread's, which the change time makes a courtesy.
class StoredValueCache {
 public:
  std::optional<StoredValue> find(const ItemStatus& status) {
    const Slot& slot = slots_[index(status.st)];
    if (!slot.used || !same_item(slot.st, status.st)) return std::nullopt;
    return slot.value;
  }

  void remember(const ItemStatus& status, const StoredValue& value) {
    if (value.state == StoredValue::kUnsupported || !change_time_settled(status)) return;
    Slot& slot = slots_[index(status.st)];
    slot.used = true;
    slot.st = status.st;
    slot.value = value;
  }

  void forget_all() {
    for (Slot& slot : slots_) slot.used = false;
  }

 private:
  struct Slot {
    bool used = false;
    struct statx st;
    StoredValue value;
  };

  static bool same_item(const struct statx& a, const struct statx& b) {
    return a.stx_ino == b.stx_ino && a.stx_dev_major == b.stx_dev_major &&
           a.stx_dev_minor == b.stx_dev_minor && a.stx_ctime.tv_sec == b.stx_ctime.tv_sec &&
           a.stx_ctime.tv_nsec == b.stx_ctime.tv_nsec;
  }

  static size_t index(const struct statx& st) { return st.stx_ino % kSlots; }

  static constexpr size_t kSlots = 16;
  std::array<Slot, kSlots> slots_;
};

StoredValueCache& stored_cache() {
  return thread_part<StoredValueCache, ThreadPart::kStoredFlagsCache>();
}

int injected_xattr_fault() {
  auto hook = Hooks().xattr_fault;
  return hook ? hook() : 0;
}

bool unsupported(int err) {
  return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM;
}

bool is_dot_name(const Location& where) {
  auto name = where.name();
  return !name.empty() && name[0] == '.';
}

// The stored flags as they read now: nullopt when none are stored (absent, unsupported or
// unreadable as either form).
std::optional<DosAttrib> parsed_stored(const StoredValue& value) {
  if (value.state != StoredValue::kPresent) return std::nullopt;
  return parse_dos_attrib(value.bytes);
}

// Reads user.DOSATTRIB through `get(buffer, size)`, an *getxattr call of one item.
template <class Get>
StoredValue read_stored_with(Get&& get) {
  StoredValue out;
  if (int err = injected_xattr_fault()) {
    if (err == ENODATA) return out;
    out.state = StoredValue::kUnsupported;
    out.error = err;
    return out;
  }
  char buffer[256];
  ssize_t n = get(buffer, sizeof buffer);
  if (n < 0 && errno == ERANGE) {
    ssize_t size = get(nullptr, 0);
    if (size > 0) {
      out.bytes.resize(static_cast<size_t>(size));
      n = get(out.bytes.data(), out.bytes.size());
      if (n >= 0) {
        out.bytes.resize(static_cast<size_t>(n));
        out.state = StoredValue::kPresent;
        return out;
      }
    }
  }
  if (n >= 0) {
    out.bytes.assign(buffer, static_cast<size_t>(n));
    out.state = StoredValue::kPresent;
    return out;
  }
  if (errno == ENODATA) return out;
  out.state = StoredValue::kUnsupported;
  out.error = errno;
  return out;
}

}  // namespace

namespace {

struct statx stat_item_for(const Location& where, ItemKind kind, unsigned int fields) {
  struct statx st;
  if (statx(where.dir_fd(), where.at_name(), AT_SYMLINK_NOFOLLOW, fields, &st) == 0) return st;
  int err = errno;
  // A file whose folder is missing is a missing path, not a missing file.
  if (err == ENOENT && kind == ItemKind::kFile && where.dir_fd() == AT_FDCWD) {
    struct stat parent;
    std::string folder(split_parent(where.path()).parent);
    if (stat(folder.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) err = ENOTDIR;
  }
  fail_errno(err, kind);
}

}  // namespace

struct statx stat_item(const Location& where, ItemKind kind) {
  return stat_item_for(where, kind, STATX_BASIC_STATS | STATX_BTIME);
}

ItemStatus status_of(const Location& where, ItemKind kind) {
  ItemStatus status;
  clock_gettime(CLOCK_REALTIME_COARSE, &status.taken_after);
  // Only what kinds, attributes and the stored-flags cache use: the tree clear takes six
  // statuses per file, and each field asked for costs.
  status.st =
      stat_item_for(where, kind, STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_CTIME);
  return status;
}

// The timestamp step is not reported; the largest power of ten that divides the nanoseconds
// bounds it from above (a second for whole seconds), as the kernel keeps steps powers of ten.
bool change_time_settled(const ItemStatus& status) {
  const struct statx& st = status.st;
  constexpr uint32_t kNeeded = STATX_INO | STATX_CTIME;
  if ((st.stx_mask & kNeeded) != kNeeded) return false;
  int64_t step = 1;
  if (st.stx_ctime.tv_nsec == 0) {
    step = 1'000'000'000;
  } else {
    while (step < 1'000'000'000 && st.stx_ctime.tv_nsec % (step * 10) == 0) step *= 10;
  }
  const int64_t changed = int64_t(st.stx_ctime.tv_sec) * 1'000'000'000 + st.stx_ctime.tv_nsec;
  const int64_t read_after =
      int64_t(status.taken_after.tv_sec) * 1'000'000'000 + status.taken_after.tv_nsec;
  return changed + step <= read_after;
}

bool is_file_like(const struct statx& st) {
  return S_ISREG(st.stx_mode) || S_ISLNK(st.stx_mode);
}

bool is_folder(const struct statx& st) {
  return S_ISDIR(st.stx_mode);
}

bool is_special(const struct statx& st) {
  return !is_file_like(st) && !is_folder(st);
}

StoredValue read_stored_value(const Location& where) {
  return read_stored_value_at(where.dir_fd(), where.at_name());
}

StoredValue read_stored_value_at(int dir_fd, const char* name) {
  return read_stored_with(
      [&](char* buffer, size_t size) { return get_stored_bytes(dir_fd, name, buffer, size); });
}

StoredValue read_stored_value_of(int item_fd) {
  return read_stored_with(
      [&](char* buffer, size_t size) { return fgetxattr(item_fd, kDosAttrib, buffer, size); });
}

StoredValue stored_value(const Location& where, const ItemStatus& status) {
  // Injected faults stand for the disk as it is now: nothing remembered may hide them.
  if (Hooks().xattr_fault) return read_stored_value(where);
  StoredValueCache& cache = stored_cache();
  if (auto known = cache.find(status)) return *known;
  StoredValue value = read_stored_value(where);
  cache.remember(status, value);
  return value;
}

namespace {

[[noreturn]] void fail_storing(int err, ItemKind kind) {
  fail(unsupported(err) ? CTL_E_PERMISSIONDENIED : code_for_errno(err, kind));
}

}  // namespace

void write_stored_value_of(int item_fd, const std::string& bytes, ItemKind kind) {
  // The change time moves with the write anyway; forgetting keeps that from being needed.
  stored_cache().forget_all();
  if (int err = injected_xattr_fault()) fail_storing(err, kind);
  if (fsetxattr(item_fd, kDosAttrib, bytes.data(), bytes.size(), 0) != 0) fail_storing(errno, kind);
}

void remove_stored_value_of(int item_fd, ItemKind kind) {
  stored_cache().forget_all();
  if (int err = injected_xattr_fault()) fail_storing(err, kind);
  if (fremovexattr(item_fd, kDosAttrib) != 0 && errno != ENODATA) fail_storing(errno, kind);
}

bool is_read_only(const Location& where, const ItemStatus& status) {
  const mode_t mode = status.st.stx_mode;
  if (S_ISLNK(mode)) return false;
  if (!(mode & S_IWUSR)) return true;
  auto stored = parsed_stored(stored_value(where, status));
  return stored && (stored->attrib & kReadOnly);
}

bool entry_is_read_only(int dir_fd, const char* name, mode_t mode) {
  if (S_ISLNK(mode)) return false;
  if (!(mode & S_IWUSR)) return true;
  auto stored = parsed_stored(read_stored_value_at(dir_fd, name));
  return stored && (stored->attrib & kReadOnly);
}

uint32_t read_attributes(const Location& where, ItemKind kind) {
  return attributes_of(where, status_of(where, kind));
}

uint32_t attributes_of(const Location& where, const ItemStatus& status) {
  const struct statx& st = status.st;
  uint32_t attributes = 0;
  if ((st.stx_attributes_mask & STATX_ATTR_COMPRESSED) &&
      (st.stx_attributes & STATX_ATTR_COMPRESSED))
    attributes |= kCompressed;
  if (S_ISLNK(st.stx_mode)) {
    // Links carry no user attributes; only the dot-name rule applies.
    attributes |= kAlias;
    if (is_dot_name(where)) attributes |= kHidden;
    return attributes;
  }
  if (S_ISDIR(st.stx_mode)) attributes |= kDirectory;
  if (!(st.stx_mode & S_IWUSR)) attributes |= kReadOnly;
  if (auto stored = parsed_stored(stored_value(where, status))) {
    attributes |= stored->attrib & (kStoredFlags | kReadOnly);
  } else if (is_dot_name(where)) {
    attributes |= kHidden;
  }
  return attributes;
}

namespace {

// Leaves the item's stored flags as they were before a write whose mode change then failed.
// The mode change's failure is what the caller hears of; this one's would only hide it.
void restore_stored(const CheckedItem& item, const StoredValue& before) {
  try {
    if (before.state == StoredValue::kPresent)
      item.write_stored(before.bytes);
    else
      item.remove_stored();
  } catch (const com::ComError&) {
  }
}

}  // namespace

void write_attributes(const Location& where, ItemKind kind, int32_t value) {
  const uint32_t wanted = static_cast<uint32_t>(value);
  const bool read_only = wanted & kReadOnly;
  // Checked once through the item's own descriptor, and changed through it.
  CheckedItem item(where, kind);
  before_change("attributes", where);

  if (item.is_link()) {
    // A link can neither store flags nor lose its write bits: it keeps what it reports
    // (hidden for a dot-name) and otherwise only clears.
    uint32_t reported = is_dot_name(where) ? kHidden : 0u;
    if (wanted & (kStoredFlags | kReadOnly) & ~reported) fail(CTL_E_PERMISSIONDENIED);
    return;
  }

  StoredValue value_now = item.read_stored();
  bool can_store = value_now.state != StoredValue::kUnsupported;
  auto stored = parsed_stored(value_now);
  uint32_t flags_now = stored ? stored->attrib : (is_dot_name(where) ? kHidden : 0u);
  // Without storage only flags that already read as set may stay set.
  if (!can_store && (wanted & kStoredFlags & ~flags_now)) fail(CTL_E_PERMISSIONDENIED);

  // Samba keeps read-only among the stored flags; ours follow the new value.
  uint32_t flags_new = (flags_now & ~(kStoredFlags | kReadOnly)) | (wanted & kStoredFlags) |
                       (read_only ? kReadOnly : 0u);
  const uint32_t changed = (flags_now ^ flags_new) & (kStoredFlags | kReadOnly);

  bool stored_written = false;
  // A stored value in neither form is never overwritten: it may be someone else's data.
  const bool unreadable = value_now.state == StoredValue::kPresent && !stored;
  if (unreadable && (changed & kStoredFlags)) fail(CTL_E_PATHFILEACCESSERROR);
  if (can_store && changed && !unreadable) {
    std::string bytes = stored ? encode_dos_attrib(*stored, flags_new) : dos_attrib_text(flags_new);
    try {
      item.write_stored(bytes);
      stored_written = true;
    } catch (const com::ComError&) {
      // Mirroring the read-only bit alone never makes the write fail.
      if (changed & kStoredFlags) throw;
    }
  }

  mode_t mode = item.status().stx_mode & 07777;
  mode_t new_mode = read_only ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  if (new_mode == mode) return;
  try {
    item.change_mode(new_mode);
  } catch (const com::ComError&) {
    if (stored_written) restore_stored(item, value_now);
    throw;
  }
}

double automation_date(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (!localtime_r(&t, &local)) return 0;
  const com::CivilDay day{int64_t(local.tm_year) + 1900, unsigned(local.tm_mon + 1),
                          unsigned(local.tm_mday)};
  return com::automation_date(day, local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

}  // namespace ostrel::scripting
