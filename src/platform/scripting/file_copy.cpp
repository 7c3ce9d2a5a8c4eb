#include "file_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "descriptor.h"
#include "errors.h"
#include "ostrel/scripting/file_system_object.h"
#include "ostrel/scripting/test_hooks.h"

namespace ostrel::scripting {
namespace {

constexpr const char kDosAttrib[] = "user.DOSATTRIB";

[[noreturn]] void fail_file(int err) {
  fail_errno(err, ItemKind::kFile);
}

bool kernel_copy_unavailable(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
         err == ETXTBSY;
}

void copy_by_read_write(int in, int out) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_file(errno);
    }
    if (n == 0) return;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        fail_file(errno);
      }
      done += w;
    }
  }
}

void injected_copy_fault() {
  if (auto fault = Hooks().copy_fault)
    if (int err = fault()) fail_file(err);
}

// Up to this size a file is read and written through a buffer on the stack: for a small
// file that costs the kernel less than sharing extents or copying through a pipe.
constexpr off_t kSmallFile = 16 * 1024;

// Copies a small file; a read shorter than asked for and reaching the size it had when it
// was opened is its end, so a whole small file costs one read and one write.
void copy_small(int in, int out, off_t size) {
  char buffer[kSmallFile + 1];
  for (off_t copied = 0;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_file(errno);
    }
    if (n == 0) return;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        fail_file(errno);
      }
      done += w;
    }
    copied += n;
    if (size_t(n) < sizeof buffer && copied >= size) return;
  }
}

void copy_content(int in, int out, off_t size, CopySession& session) {
  injected_copy_fault();
  if (size <= kSmallFile) return copy_small(in, out, size);
  if (session.clone(in, out)) return;
  for (bool copied_any = false;;) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (n > 0) {
      copied_any = true;
      injected_copy_fault();
      continue;
    }
    if (n == 0) return;
    if (errno == EINTR) continue;
    if (!copied_any && kernel_copy_unavailable(errno)) return copy_by_read_write(in, out);
    fail_file(errno);
  }
}

void copy_stored_flags(int in, int out) {
  if (auto hook = Hooks().xattr_fault; hook && hook()) return;
  char value[512];
  ssize_t n = fgetxattr(in, kDosAttrib, value, sizeof value);
  // A destination that cannot store them keeps the copy without: the content matters more.
  if (n >= 0) fsetxattr(out, kDosAttrib, value, static_cast<size_t>(n), 0);
}

// Content, stored flags, mode and times of `source` (status `st`) into the open file `out`.
void write_copy(int source, const struct stat& st, int out, bool sync, CopySession& session) {
  copy_content(source, out, st.st_size, session);
  copy_stored_flags(source, out);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0) fail_file(errno);
  if (sync && fsync(out) != 0) fail_file(errno);
}

void sync_folder(const CopyTarget& target) {
  if (target.sync && fsync(target.dir_fd) != 0 && errno != EINVAL && errno != EBADF)
    fail_file(errno);
}

// A name in the destination folder that is removed again unless the copy keeps it.
class TemporaryEntry {
 public:
  explicit TemporaryEntry(int dir_fd) : dir_fd_(dir_fd) {}
  TemporaryEntry(const TemporaryEntry&) = delete;
  TemporaryEntry& operator=(const TemporaryEntry&) = delete;
  ~TemporaryEntry() {
    if (!name_.empty()) unlinkat(dir_fd_, name_.c_str(), 0);
  }
  // Makes a fresh entry by `create(name)` (which returns false with errno on failure),
  // drawing names until one is free.
  template <class Create>
  void create(TemporaryNames& names, Create&& create) {
    for (int attempt = 0;; ++attempt) {
      std::string name = names.next();
      if (create(name.c_str())) {
        name_ = std::move(name);
        return;
      }
      if (errno != EEXIST || attempt == 100) fail_file(errno);
    }
  }
  const char* name() const { return name_.c_str(); }
  void keep() { name_.clear(); }  // renamed away: nothing to remove

 private:
  int dir_fd_;
  std::string name_;
};

// Whether `name` beneath `dir_fd` is still the entry of status `st` (links not followed).
// Else false with errno: ENOENT when nothing is there, ESTALE when another entry is.
bool still_there(int dir_fd, const char* name, const struct stat& st) {
  struct stat now;
  if (fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (now.st_dev == st.st_dev && now.st_ino == st.st_ino) return true;
  errno = ESTALE;
  return false;
}

void rename_without_replacing(int dir_fd, const char* temporary, const char* name) {
  if (renameat2(dir_fd, temporary, dir_fd, name, RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) fail_file(errno);
  // A file system without a rename that refuses to replace: a second link refuses as well.
  if (linkat(dir_fd, temporary, dir_fd, name, 0) != 0) fail_file(errno);
  unlinkat(dir_fd, temporary, 0);
}

// Renames the written temporary (of status `written`) over the target's name. Both names
// are proved right before the rename (which has no descriptor form): the temporary still
// leads to what was written, the name still to the entry that was checked, if any.
void rename_into_place(TemporaryEntry& temporary, const struct stat& written,
                       const CopyTarget& target) {
  if (!still_there(target.dir_fd, temporary.name(), written)) fail_file(ESTALE);
  bool replace = false;
  if (target.replaces) {
    if (auto hook = Hooks().before_change) hook("replace", target.dir_fd, target.name);
    replace = still_there(target.dir_fd, target.name, *target.replaces);
    if (!replace && errno != ENOENT) fail_file(ESTALE);
  }
  if (!replace) {
    rename_without_replacing(target.dir_fd, temporary.name(), target.name);
  } else if (renameat(target.dir_fd, temporary.name(), target.dir_fd, target.name) != 0) {
    fail_file(errno);
  }
  temporary.keep();
}

// Gives the link just made under `name` the times of the source link (status `st`) through
// a descriptor of the link itself; its status goes to `made`. The name must still hold a link.
// A kernel that cannot set times through such a descriptor (before 5.8) leaves the link the
// time of the copy: the link is never changed by name.
void keep_link_times(int dir_fd, const char* name, const struct stat& st, struct stat& made) {
  Descriptor link(openat(dir_fd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!link || fstat(link.get(), &made) != 0) fail_file(errno);
  if (!S_ISLNK(made.st_mode)) fail_file(ESTALE);  // another item took the name meanwhile
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (utimensat(link.get(), "", times, AT_EMPTY_PATH) != 0 && errno != EINVAL) fail_file(errno);
}

void copy_through_temporary(int source, const struct stat& st, const CopyTarget& target,
                            CopySession& session) {
  TemporaryEntry temporary(target.dir_fd);
  Descriptor out;
  temporary.create(session.names(), [&](const char* name) {
    out.reset(openat(target.dir_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    return bool(out);
  });
  write_copy(source, st, out.get(), target.sync, session);
  struct stat written;
  if (fstat(out.get(), &written) != 0) fail_file(errno);
  if (close(out.release()) != 0) fail_file(errno);
  rename_into_place(temporary, written, target);
}

}  // namespace

TemporaryNames::TemporaryNames() {
  if (getrandom(&seed_, sizeof seed_, GRND_NONBLOCK) != sizeof seed_)
    seed_ = static_cast<uint64_t>(getpid()) * 2654435761u ^ static_cast<uint64_t>(time(nullptr));
}

std::string TemporaryNames::next() {
  // splitmix64 of seed and count: distinct for every count, and no name tells the next.
  uint64_t z = seed_ + (count_.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  char name[40];
  std::snprintf(name, sizeof name, ".ostrel-copy-%016llx", static_cast<unsigned long long>(z));
  return name;
}

// An unnamed file is linked through its descriptor, which needs the capability to reach a
// file by descriptor alone, or through its /proc link otherwise. Without /proc nothing could
// name it afterwards, so the copy then uses temporary names.
CopySession::CopySession() : unnamed_files_(faccessat(AT_FDCWD, "/proc/self/fd", X_OK, 0) == 0) {}

int CopySession::open_unnamed(int dir_fd) {
  if (!unnamed_files_.load(std::memory_order_relaxed)) return -1;
  int fd = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // EISDIR: a kernel that predates unnamed files; EOPNOTSUPP: a file system without them.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail_file(errno);
  unnamed_files_.store(false, std::memory_order_relaxed);
  return -1;
}

void CopySession::link_unnamed(int fd, int dir_fd, const char* name) {
  if (link_by_descriptor_.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return;
    if (errno != ENOENT) fail_file(errno);
    link_by_descriptor_.store(false, std::memory_order_relaxed);  // not allowed: use /proc
  }
  char proc_link[40];
  std::snprintf(proc_link, sizeof proc_link, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc_link, dir_fd, name, AT_SYMLINK_FOLLOW) != 0) fail_file(errno);
}

bool CopySession::clone(int in, int out) {
  if (!clones_.load(std::memory_order_relaxed)) return false;
  if (ioctl(out, FICLONE, in) == 0) return true;
  // The file system shares no extents at all; other refusals (another file system, a file
  // that cannot be cloned) concern this file alone.
  if (errno == EOPNOTSUPP || errno == ENOTTY || errno == ENOSYS || errno == EINVAL)
    clones_.store(false, std::memory_order_relaxed);
  return false;
}

void copy_regular_file(int source, const struct stat& st, const CopyTarget& target,
                       CopySession& session) {
  if (!target.replaces) {
    Descriptor out(session.open_unnamed(target.dir_fd));
    if (out) {
      write_copy(source, st, out.get(), target.sync, session);
      session.link_unnamed(out.get(), target.dir_fd, target.name);
      return sync_folder(target);
    }
  }
  copy_through_temporary(source, st, target, session);
  sync_folder(target);
}

void copy_link(int source, const struct stat& st, const CopyTarget& target, CopySession& session) {
  std::string link(256, '\0');
  for (;;) {
    ssize_t n = readlinkat(source, "", link.data(), link.size());
    if (n < 0) fail_file(errno);
    if (size_t(n) < link.size()) {
      link.resize(size_t(n));
      break;
    }
    link.resize(link.size() * 2);
  }
  struct stat made;
  if (symlinkat(link.c_str(), target.dir_fd, target.name) == 0)
    return keep_link_times(target.dir_fd, target.name, st, made);
  // Only the entry that was checked is replaced; one that appeared since is not.
  if (errno != EEXIST || !target.replaces) fail_file(errno);
  TemporaryEntry temporary(target.dir_fd);
  temporary.create(session.names(), [&](const char* temp) {
    return symlinkat(link.c_str(), target.dir_fd, temp) == 0;
  });
  keep_link_times(target.dir_fd, temporary.name(), st, made);
  rename_into_place(temporary, made, target);
}

}  // namespace ostrel::scripting
