#include "text/stream_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "calls/errors.h"
#include "items/dos_attrib.h"
#include "items/item_info.h"
#include "operations/destination_folder.h"
#include "operations/file_bytes_copy.h"
#include "ostrel/scripting/test_hooks.h"
#include "text/text_errors.h"

namespace ostrel::scripting {
namespace {

[[noreturn]] void fail_file(int err) {
  fail_errno(err, ItemKind::kFile);
}

std::string proc_path(int fd) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return path;
}

// A descriptor with `flags` of the very item that the O_PATH descriptor `item` holds (status
// `st`): through its /proc entry, which leads to that item whatever its name leads to now;
// without /proc, by `name` beneath `dir_fd` (no link followed, no blocking open) and proved
// by device and inode. -1 with errno on failure (ESTALE: the name leads elsewhere now).
int reopen(int item, int flags, int dir_fd, const char* name, const struct stat& st) {
  int fd = open(proc_path(item).c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0 || errno != ENOENT) return fd;
  Descriptor named(openat(dir_fd, name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!named) return -1;
  struct stat now;
  if (fstat(named.get(), &now) != 0) return -1;
  if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    errno = ESTALE;
    return -1;
  }
  fcntl(named.get(), F_SETFL, flags & ~O_NONBLOCK);
  return named.release();
}

// What a name must lead to for a stream: a regular file. A folder is 53 to read and 70 to
// write; a FIFO, socket or device is 52; a link (seen only when writing) is 70.
void require_regular(const struct stat& st, bool writing) {
  if (S_ISREG(st.st_mode)) return;
  if (S_ISLNK(st.st_mode)) fail(CTL_E_PERMISSIONDENIED);
  if (S_ISDIR(st.st_mode)) fail(writing ? CTL_E_PERMISSIONDENIED : CTL_E_FILENOTFOUND);
  fail(CTL_E_BADFILENAMEORNUMBER);
}

// Read-only as the service enforces it, also for root: the owner's write bit clear, or the
// stored read-only flag of the file open as `fd`.
bool read_only(int fd, const struct stat& st) {
  if (!(st.st_mode & S_IWUSR)) return true;
  const StoredValue stored = read_stored_value_of(fd);
  if (stored.state != StoredValue::kPresent) return false;
  const auto flags = parse_dos_attrib(stored.bytes);
  return flags && (flags->attrib & kReadOnly);
}

bool no_unnamed_files(int err) {
  // EISDIR: a kernel before unnamed files; EOPNOTSUPP, EINVAL: a file system without them.
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

bool folder_refuses_entries(int err) {
  return err == EACCES || err == EPERM;
}

// A new file in `folder` to write into: unnamed where the file system has them, else under a
// fresh temporary name (set in `temporary`). -1 with errno when the folder refuses.
int open_temporary(int folder, mode_t mode, std::string& temporary) {
  int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0 || !no_unnamed_files(errno)) return fd;
  TemporaryNames names;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = names.next();
    fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      temporary = std::move(name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Links the unnamed file `fd` as `name` in `dir_fd`: through the descriptor where that is
// allowed, else through its /proc entry. 0 or the errno.
int link_unnamed(int fd, int dir_fd, const char* name) {
  if (linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT) return errno;
  if (linkat(AT_FDCWD, proc_path(fd).c_str(), dir_fd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

void rename_without_replacing(int dir_fd, const char* from, const char* to) {
  if (renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) fail_file(errno);
  if (linkat(dir_fd, from, dir_fd, to, 0) != 0) fail_file(errno);
  unlinkat(dir_fd, from, 0);
}

// Gives the replacement `fd` what the replaced file (status `st`, open as `old`) has: owner
// and group, mode, stored flags. False where the owner or group cannot be kept.
bool take_over_identity(int fd, int old, const struct stat& st) {
  struct stat made;
  if (fstat(fd, &made) != 0) fail_file(errno);
  if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
      fchown(fd, st.st_uid, st.st_gid) != 0) {
    if (errno == EPERM) return false;
    fail_file(errno);
  }
  // After the owner: a change of owner clears the set-user and set-group bits.
  if (fchmod(fd, st.st_mode & 07777) != 0) fail_file(errno);
  const StoredValue stored = read_stored_value_of(old);
  if (stored.state == StoredValue::kPresent)
    write_stored_value_of(fd, stored.bytes, ItemKind::kFile);
  return true;
}

void sync_folder(int folder) {
  if (fsync(folder) != 0 && errno != EINVAL && errno != EBADF) fail_text_errno(errno);
}

}  // namespace

StreamFile::~StreamFile() {
  if (!temporary_.empty()) unlinkat(folder_.get(), temporary_.c_str(), 0);
}

std::unique_ptr<StreamFile> StreamFile::standard(int fd) {
  std::unique_ptr<StreamFile> file(new StreamFile());
  file->kind_ = Kind::kStandard;
  file->fd_ = fd;
  return file;
}

std::unique_ptr<StreamFile> StreamFile::for_reading(const Location& where, bool create) {
  if (where.name().empty()) fail(CTL_E_FILENOTFOUND);  // a root is a folder
  std::unique_ptr<StreamFile> file(new StreamFile());
  Descriptor item(openat(where.dir_fd(), where.at_name(), O_PATH | O_CLOEXEC));
  struct stat st;
  if (!item) {
    if (errno != ENOENT) fail_file(errno);
    Descriptor folder = open_destination_folder(where);  // 76 for a missing folder
    if (!create) fail(CTL_E_FILENOTFOUND);
    std::string name(where.name());
    file->owned_.reset(openat(folder.get(), name.c_str(),
                              O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                              0666));
    if (!file->owned_) fail_file(errno == ELOOP ? EACCES : errno);
    if (fstat(file->owned_.get(), &st) != 0) fail_file(errno);
    require_regular(st, false);
    fcntl(file->owned_.get(), F_SETFL, 0);
  } else {
    if (fstat(item.get(), &st) != 0) fail_file(errno);
    require_regular(st, false);
    file->owned_.reset(reopen(item.get(), O_RDONLY, where.dir_fd(), where.at_name(), st));
    if (!file->owned_) fail_file(errno);
  }
  file->fd_ = file->owned_.get();
  file->size_at_open_ = st.st_size;
  return file;
}

std::unique_ptr<StreamFile> StreamFile::for_writing(const Location& where, bool create,
                                                    bool replace) {
  if (where.name().empty()) fail(CTL_E_PERMISSIONDENIED);  // a root is no file name
  std::unique_ptr<StreamFile> file(new StreamFile());
  file->folder_ = open_destination_folder(where);
  file->name_ = std::string(where.name());
  const int folder = file->folder_.get();
  const char* name = file->name_.c_str();

  Descriptor item(openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!item) {
    if (errno != ENOENT) fail_file(errno);
    if (!create) fail(CTL_E_FILENOTFOUND);
    file->owned_.reset(open_temporary(folder, 0666, file->temporary_));
    if (!file->owned_) fail_file(errno);
    file->kind_ = Kind::kNew;
    file->fd_ = file->owned_.get();
    return file;
  }
  struct stat st;
  if (fstat(item.get(), &st) != 0) fail_file(errno);
  require_regular(st, true);
  if (!replace) fail(CTL_E_FILEALREADYEXISTS);
  Descriptor old(reopen(item.get(), O_WRONLY, folder, name, st));
  if (!old) fail_file(errno);
  if (read_only(old.get(), st)) fail(CTL_E_PERMISSIONDENIED);

  if (st.st_nlink == 1) {
    Descriptor fresh(open_temporary(folder, 0600, file->temporary_));
    if (!fresh && !folder_refuses_entries(errno)) fail_file(errno);
    if (fresh && take_over_identity(fresh.get(), old.get(), st)) {
      file->kind_ = Kind::kReplacement;
      file->replaced_ = st;
      file->owned_ = std::move(fresh);
      file->fd_ = file->owned_.get();
      return file;
    }
    if (!file->temporary_.empty()) unlinkat(folder, file->temporary_.c_str(), 0);
    file->temporary_.clear();
  }
  // In place: the only way that keeps every link, or the owner, or a folder unchanged.
  if (ftruncate(old.get(), 0) != 0) fail_file(errno);
  file->kind_ = Kind::kInPlace;
  file->owned_ = std::move(old);
  file->fd_ = file->owned_.get();
  return file;
}

std::unique_ptr<StreamFile> StreamFile::for_appending(const Location& where, bool create,
                                                      bool readable) {
  if (where.name().empty()) fail(CTL_E_PERMISSIONDENIED);
  std::unique_ptr<StreamFile> file(new StreamFile());
  Descriptor folder = open_destination_folder(where);
  std::string name(where.name());
  const int access = readable ? O_RDWR : O_WRONLY;
  file->kind_ = Kind::kInPlace;

  Descriptor item(openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!item) {
    if (errno != ENOENT) fail_file(errno);
    if (!create) fail(CTL_E_FILENOTFOUND);
    file->owned_.reset(openat(folder.get(), name.c_str(),
                              access | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file->owned_) fail_file(errno);
    file->fd_ = file->owned_.get();
    return file;
  }
  struct stat st;
  if (fstat(item.get(), &st) != 0) fail_file(errno);
  require_regular(st, true);
  file->owned_.reset(reopen(item.get(), access | O_APPEND, folder.get(), name.c_str(), st));
  if (!file->owned_ && readable && errno == EACCES)  // writable but not readable: no mark seen
    file->owned_.reset(reopen(item.get(), O_WRONLY | O_APPEND, folder.get(), name.c_str(), st));
  if (!file->owned_) fail_file(errno);
  if (read_only(file->owned_.get(), st)) fail(CTL_E_PERMISSIONDENIED);
  file->fd_ = file->owned_.get();
  file->size_at_open_ = st.st_size;
  return file;
}

std::string StreamFile::first_bytes(size_t n) const {
  std::string bytes(n, '\0');
  ssize_t got;
  do {
    got = pread(fd_, bytes.data(), n, 0);
  } while (got < 0 && errno == EINTR);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

void StreamFile::put_in_place() {
  const int folder = folder_.get();
  const char* name = name_.c_str();
  if (kind_ == Kind::kNew) {
    if (temporary_.empty()) {
      if (int err = link_unnamed(fd_, folder, name)) fail_file(err);  // 58: taken meanwhile
    } else {
      rename_without_replacing(folder, temporary_.c_str(), name);
      temporary_.clear();
    }
    return;
  }
  if (temporary_.empty()) {
    TemporaryNames names;
    for (int attempt = 0;; ++attempt) {
      std::string candidate = names.next();
      const int err = link_unnamed(fd_, folder, candidate.c_str());
      if (err == 0) {
        temporary_ = std::move(candidate);
        break;
      }
      if (err != EEXIST || attempt == 100) fail_file(err);
    }
  }
  // Rename has no descriptor form: right before it, the name must still lead to the file
  // that was checked (or to nothing, when that file was removed meanwhile).
  if (auto hook = Hooks().before_change) hook("replace", folder, name);
  struct stat now;
  if (fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) fail_file(errno);
    rename_without_replacing(folder, temporary_.c_str(), name);
  } else if (now.st_dev != replaced_.st_dev || now.st_ino != replaced_.st_ino) {
    fail_file(ESTALE);
  } else if (renameat(folder, temporary_.c_str(), folder, name) != 0) {
    fail_file(errno);
  }
  temporary_.clear();
}

void StreamFile::finish() {
  switch (kind_) {
    case Kind::kStandard:
    case Kind::kRead:
      break;
    case Kind::kInPlace:
      if (fsync(fd_) != 0) fail_text_errno(errno);
      break;
    case Kind::kNew:
    case Kind::kReplacement:
      if (fsync(fd_) != 0) fail_text_errno(errno);
      put_in_place();
      sync_folder(folder_.get());
      break;
  }
  owned_.reset();
  fd_ = -1;
}

}  // namespace ostrel::scripting
