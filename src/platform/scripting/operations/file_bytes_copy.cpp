#include "operations/file_bytes_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "calls/descriptor.h"
#include "calls/errors.h"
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

void injected_copy_fault() {
  if (auto fault = Hooks().copy_fault)
    if (int err = fault()) fail_file(err);
}

void write_all(int out, const char* data, size_t size, off_t at) {
  for (size_t done = 0; done < size;) {
    ssize_t w = pwrite(out, data + done, size - done, at + off_t(done));
    if (w < 0) {
      if (errno == EINTR) continue;
      fail_file(errno);
    }
    done += size_t(w);
  }
}

// Up to this size a file is read and written through a buffer on the stack: for a small
// file that costs the kernel less than sharing extents or copying through a pipe.
constexpr off_t kSmallFile = 16 * 1024;

// Copies a small file of `size` bytes: one read and one write, unless it shrinks meanwhile.
void copy_small(int in, int out, off_t size) {
  char buffer[kSmallFile];
  for (off_t copied = 0; copied < size;) {
    ssize_t n = pread(in, buffer, size_t(size - copied), copied);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_file(errno);
    }
    if (n == 0) return;
    write_all(out, buffer, size_t(n), copied);
    copied += n;
  }
}

// Copies the bytes [from, to) of `in` to the same place in `out`, in the kernel where it can
// (`kernel` is cleared for the rest of the file where it cannot), else through a buffer.
// Returns where the copy stopped: `to`, or an earlier end of a file that shrank.
off_t copy_range(int in, int out, off_t from, off_t to, bool& kernel) {
  off_t in_at = from, out_at = from;
  while (kernel && in_at < to) {
    ssize_t n =
        copy_file_range(in, &in_at, out, &out_at, size_t(std::min<off_t>(to - in_at, 1 << 30)), 0);
    if (n > 0) {
      injected_copy_fault();
      continue;
    }
    if (n == 0) return in_at;
    if (errno == EINTR) continue;
    if (!kernel_copy_unavailable(errno)) fail_file(errno);
    kernel = false;
  }
  std::vector<char> buffer;
  while (in_at < to) {
    if (buffer.empty()) buffer.resize(size_t(std::min<off_t>(to - in_at, 1 << 20)));
    ssize_t n =
        pread(in, buffer.data(), size_t(std::min<off_t>(to - in_at, off_t(buffer.size()))), in_at);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_file(errno);
    }
    if (n == 0) break;
    write_all(out, buffer.data(), size_t(n), in_at);
    in_at += n;
    injected_copy_fault();
  }
  return in_at;
}

// A file whose blocks hold less than its size has holes (or is stored compressed): only its
// data is copied, extent by extent as SEEK_DATA and SEEK_HOLE find them, and the holes stay
// holes, so the copy takes about the blocks that the source takes.
bool has_holes(const struct stat& st) {
  return st.st_blocks < st.st_size / 512;
}

// Copies the data of a file with holes up to `size`, and gives the copy the length the
// source had (or less, where the source shrank meanwhile).
void copy_data_extents(int in, int out, off_t size, bool& kernel) {
  off_t end = size;
  for (off_t at = 0; at < end;) {
    off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0) {
      if (errno != ENXIO) fail_file(errno);
      struct stat now;  // no data after `at`: a hole up to the end, or the end came sooner
      if (fstat(in, &now) != 0) fail_file(errno);
      end = std::min(end, now.st_size);
      break;
    }
    if (data >= end) break;
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0) fail_file(errno);
    const off_t stop = std::min(hole, end);
    const off_t reached = copy_range(in, out, data, stop, kernel);
    if (reached < stop) {
      end = reached;  // the source shrank
      break;
    }
    at = stop;
  }
  if (ftruncate(out, end) != 0) fail_file(errno);
}

// Copies `size` bytes of `in`, its size when it was opened: a source that grows meanwhile is
// copied as it was when opened, one that shrinks ends where it ends.
void copy_content(int in, const struct stat& st, int out, CopySession& session) {
  const off_t size = st.st_size;
  injected_copy_fault();
  if (size <= kSmallFile && !has_holes(st)) return copy_small(in, out, size);
  if (session.clone(in, out)) {
    // The clone shares the whole file as it is now; what it grew by since is cut off again.
    struct stat cloned;
    if (fstat(out, &cloned) != 0) fail_file(errno);
    if (cloned.st_size > size && ftruncate(out, size) != 0) fail_file(errno);
    return;
  }
  bool kernel = true;
  if (has_holes(st)) return copy_data_extents(in, out, size, kernel);
  copy_range(in, out, 0, size, kernel);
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
  copy_content(source, st, out, session);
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
