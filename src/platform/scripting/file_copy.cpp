#include "file_copy.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "ostrel/scripting/file_system_object.h"

namespace ostrel::scripting {
namespace {

constexpr const char kDosAttrib[] = "user.DOSATTRIB";

bool kernel_copy_unavailable(int err) {
  return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
         err == ETXTBSY;
}

int copy_by_read_write(int in, int out) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += w;
    }
  }
}

int copy_content(int in, int out) {
  bool copied_any = false;
  for (;;) {
    if (auto fault = Hooks().copy_fault) {
      if (int err = fault()) return err;
    }
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (n > 0) {
      copied_any = true;
      continue;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (!copied_any && kernel_copy_unavailable(errno)) return copy_by_read_write(in, out);
    return errno;
  }
}

void copy_stored_flags(int in, int out) {
  if (auto hook = Hooks().xattr_fault; hook && hook()) return;
  char value[512];
  ssize_t n = fgetxattr(in, kDosAttrib, value, sizeof value);
  // A destination that cannot store them keeps the copy without: the content matters more.
  if (n >= 0) fsetxattr(out, kDosAttrib, value, static_cast<size_t>(n), 0);
}

std::string temporary_name() {
  unsigned long long random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
    random = static_cast<unsigned long long>(getpid()) * 2654435761u ^
             static_cast<unsigned long long>(time(nullptr));
  char name[40];
  std::snprintf(name, sizeof name, ".ostrel-copy-%016llx", random);
  return name;
}

// Creates a fresh temporary file in `dir_fd`; returns its descriptor and name.
int create_temporary(int dir_fd, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = temporary_name();
    int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Whether `name` beneath `dir_fd` is still the entry of status `st` (links not followed).
// Else false with errno: ENOENT when nothing is there, ESTALE when another entry is.
bool still_there(int dir_fd, const char* name, const struct stat& st) {
  struct stat now;
  if (fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (now.st_dev == st.st_dev && now.st_ino == st.st_ino) return true;
  errno = ESTALE;
  return false;
}

int finish_rename(int dir_fd, const std::string& temporary, const char* name, bool must_not_exist) {
  if (!must_not_exist) return renameat(dir_fd, temporary.c_str(), dir_fd, name) == 0 ? 0 : errno;
  if (renameat2(dir_fd, temporary.c_str(), dir_fd, name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without a rename that refuses to replace: a second link refuses as well.
  if (linkat(dir_fd, temporary.c_str(), dir_fd, name, 0) != 0) return errno;
  unlinkat(dir_fd, temporary.c_str(), 0);
  return 0;
}

// Renames the written temporary (of status `written`) over the target's name. Both names
// are proved right before the rename (which has no descriptor form): the temporary still
// leads to what was written, the name still to the entry that was checked, if any.
int finish_rename(const std::string& temporary, const struct stat& written,
                  const CopyTarget& target, bool must_not_exist) {
  if (!still_there(target.dir_fd, temporary.c_str(), written)) return ESTALE;
  if (target.replaces) {
    if (auto hook = Hooks().before_change) hook("replace", target.dir_fd, target.name);
    if (!still_there(target.dir_fd, target.name, *target.replaces))
      return errno == ENOENT ? finish_rename(target.dir_fd, temporary, target.name, true) : ESTALE;
  }
  return finish_rename(target.dir_fd, temporary, target.name, must_not_exist);
}

}  // namespace

int copy_regular_file(int source, const struct stat& st, const CopyTarget& target) {
  // Content is never written under the target's own name, not even for a file that is new:
  // a copy cut short (a full disk, a killed process) must leave the old file or none there,
  // never a part. A new file is put in place by a rename that refuses to replace.
  const bool must_not_exist = target.must_not_exist || !target.through_temporary;
  std::string temporary;
  int out = create_temporary(target.dir_fd, temporary);
  if (out < 0) return errno;
  const char* written_name = temporary.c_str();
  struct stat written;
  int err = copy_content(source, out);
  if (!err) {
    copy_stored_flags(source, out);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0) err = errno;
  }
  if (!err && target.sync && fsync(out) != 0) err = errno;
  if (!err && fstat(out, &written) != 0) err = errno;
  if (close(out) != 0 && !err) err = errno;
  if (!err) err = finish_rename(temporary, written, target, must_not_exist);
  if (err) {
    unlinkat(target.dir_fd, written_name, 0);
    return err;
  }
  if (target.sync && fsync(target.dir_fd) != 0 && errno != EINVAL && errno != EBADF) return errno;
  return 0;
}

int copy_link(int source_dir, const char* name, const CopyTarget& target) {
  std::string link(256, '\0');
  for (;;) {
    ssize_t n = readlinkat(source_dir, name, link.data(), link.size());
    if (n < 0) return errno;
    if (size_t(n) < link.size()) {
      link.resize(size_t(n));
      break;
    }
    link.resize(link.size() * 2);
  }
  if (symlinkat(link.c_str(), target.dir_fd, target.name) == 0) return 0;
  // Only the entry that was checked is replaced; one that appeared since is not.
  if (errno != EEXIST || !target.replaces || target.must_not_exist) return errno;
  std::string temporary;
  for (int attempt = 0;; ++attempt) {
    temporary = temporary_name();
    if (symlinkat(link.c_str(), target.dir_fd, temporary.c_str()) == 0) break;
    if (errno != EEXIST || attempt == 100) return errno;
  }
  struct stat written;
  int err = fstatat(target.dir_fd, temporary.c_str(), &written, AT_SYMLINK_NOFOLLOW) == 0
                ? finish_rename(temporary, written, target, target.must_not_exist)
                : errno;
  if (err) {
    unlinkat(target.dir_fd, temporary.c_str(), 0);
    return err;
  }
  return 0;
}

}  // namespace ostrel::scripting
