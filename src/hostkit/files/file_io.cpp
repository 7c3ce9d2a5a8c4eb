/*
 * Reads whole files under a size limit, and replaces a file by writing a temporary one beside it
 * and renaming that over the name. The readers all open first, then examine the open descriptor,
 * and share read_open_file for the bytes. FileToReplace::check settles on a folder descriptor and
 * a name; current_bytes and replace later work from those two alone and use the path only in
 * messages. System errors become exceptions that carry the system's reason.
 */
#include "files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "ostrel/com/unique_fd.h"

namespace ostrel::hostkit {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(error));
}

// A write may take fewer bytes than it was given, so the loop goes on with the rest until nothing
// is left.
void write_all(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      fail("write", path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
}

// The folder part and the last component of a path, as the system splits them.
std::pair<std::string, std::string> split_path(const std::string& path) {
  // "a.txt" gives "." and "a.txt", "/a.txt" gives "/" and "a.txt", and "dir/" gives "dir" with an
  // empty name, which the callers refuse.
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a link";
  return "not a regular file";
}

std::string reason(int error) {
  return std::string(" (") + std::strerror(error) + ")";
}

using Refused = FileToReplace::Refused;

com::UniqueFd open_folder(const std::string& folder) {
  // An O_PATH descriptor serves only as a starting point for the *at calls. It cannot be read or
  // synced, which is why replace opens the folder once more for its sync.
  com::UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) throw Refused("its folder " + folder + " does not exist");
    throw Refused("its folder " + folder + " cannot be opened" + reason(errno));
  }
  return fd;
}

// An absolute path that holds no link, opened component by component without following any:
// a component swapped for a link since the path was resolved fails the open.
com::UniqueFd open_folder_without_links(const std::string& folder) {
  com::UniqueFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  size_t at = 0;
  // The loop stops at the first component that fails and returns the descriptor without a file, so
  // the caller must test it.
  while (fd.get() >= 0 && at < folder.size()) {
    // For the last component find returns npos, which min turns into the end of the path. The
    // empty piece before the leading slash is skipped below.
    const size_t end = std::min(folder.find('/', at), folder.size());
    const std::string component = folder.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    // The child is opened before the assignment lets go of the parent, so the parent is still open
    // when openat needs it.
    fd = com::UniqueFd(
        ::openat(fd.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return fd;
}

// As root the permission bits always allow a write; the effective check still finds a
// read-only mount.
void require_writable(int folder, const std::string& folder_path) {
  if (::faccessat(folder, ".", W_OK, AT_EACCESS) != 0)
    throw Refused("its folder " + folder_path + " is not writable" + reason(errno));
}

// The rest of an open file, as read_whole_file reads it.
std::string read_open_file(int fd, const std::string& path, size_t limit) {
  struct stat info;
  if (::fstat(fd, &info) != 0) fail("read", path, errno);
  if (S_ISDIR(info.st_mode)) fail("read", path, EISDIR);
  // The size known in advance only saves a useless read. The loop below counts again, because a
  // file can grow and a pipe or device has no such size.
  if (S_ISREG(info.st_mode) && static_cast<uintmax_t>(info.st_size) > limit)
    throw FileTooLarge(path, limit);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    size_t room = sizeof buffer;
    // Asks for one byte more than may be kept: with a limit of 10 and 8 bytes held, room is 3, and
    // an eleventh byte proves the file too large. Without a limit the sum must be skipped, since
    // npos + 1 wraps to 0 and a read of 0 bytes would look like the end of the file.
    if (limit != std::string::npos) room = std::min(room, limit - bytes.size() + 1);
    const ssize_t got = ::read(fd, buffer, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("read", path, errno);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
    if (bytes.size() > limit) throw FileTooLarge(path, limit);
  }
  return bytes;
}

}  // namespace

FileTooLarge::FileTooLarge(const std::string& path, size_t limit)
    : std::runtime_error(path + ": larger than " + std::to_string(limit) + " bytes") {}

std::string read_whole_file(const std::string& path, size_t limit) {
  com::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail("open", path, errno);
  return read_open_file(fd.get(), path, limit);
}

std::string read_regular_file(const std::string& path, size_t limit) {
  com::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) fail("open", path, errno);
  struct stat info;
  // The descriptor is examined, not the path, so the file checked is the file read.
  if (::fstat(fd.get(), &info) != 0) fail("read", path, errno);
  if (!S_ISREG(info.st_mode))
    throw std::runtime_error("cannot read " + path + ": it is " + kind_of(info.st_mode) +
                             ", not a regular file");
  return read_open_file(fd.get(), path, limit);
}

// On failure the descriptor returned is empty and `why` is filled in; on success `why` is left as
// it was. It must not be null.
com::UniqueFd open_regular_file(const std::string& path, std::string* why) {
  com::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
    *why = std::strerror(errno);
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    *why = "it is " + kind_of(info.st_mode) + ", not a regular file";
    return {};
  }
  return fd;
}

FileToReplace FileToReplace::check(const std::string& path) {
  const auto [folder_path, name] = split_path(path);
  if (name.empty() || name == "." || name == "..") throw Refused("it names a folder");
  com::UniqueFd folder = open_folder(folder_path);
  struct stat info;
  // The name is examined without following a link. ENOENT is the one error let through, because a
  // new file may be created there.
  if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) throw Refused("it cannot be examined" + reason(errno));
  } else if (S_ISLNK(info.st_mode)) {
    return check_link(path);
  } else if (!S_ISREG(info.st_mode)) {
    throw Refused("it is " + kind_of(info.st_mode) + ", not a regular file");
  }
  require_writable(folder.get(), folder_path);
  return FileToReplace(path, std::move(folder), name);
}

// A link is resolved once; from here on only the folder of the file it led to counts, reached
// through no link at all.
FileToReplace FileToReplace::check_link(const std::string& path) {
  // With a null buffer realpath allocates the result itself, so it is copied and then freed.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) throw Refused("it is a link that leads to no file" + reason(errno));
  const std::string target = resolved;
  std::free(resolved);
  const auto [folder_path, name] = split_path(target);
  // A resolved path has no trailing slash, so only the root folder gives an empty name here.
  if (name.empty()) throw Refused("it is a link to " + target + ", a folder");
  com::UniqueFd folder = open_folder_without_links(folder_path);
  struct stat info;
  if (folder.get() < 0 || ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    throw Refused("it is a link to " + target + ", which changed while it was checked");
  if (!S_ISREG(info.st_mode))
    throw Refused("it is a link to " + target + ", which is " + kind_of(info.st_mode) +
                  ", not a regular file");
  require_writable(folder.get(), folder_path);
  return FileToReplace(path, std::move(folder), name);
}

std::optional<std::string> FileToReplace::current_bytes(size_t limit) const {
  // O_NOFOLLOW makes a link at the name fail the open, so it is reported as an error and not read.
  com::UniqueFd fd(
      ::openat(folder_.get(), name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("read", path_, errno);
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) fail("read", path_, errno);
  if (!S_ISREG(info.st_mode))
    throw std::runtime_error("cannot read " + path_ + ": it is " + kind_of(info.st_mode) +
                             ", not a regular file");
  return read_open_file(fd.get(), path_, limit);
}

// The permissions of the regular file at the name, else those of a new file.
mode_t FileToReplace::mode_to_keep() const {
  struct stat old;
  if (::fstatat(folder_.get(), name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode))
    return old.st_mode & 07777;
  // The mask can only be read by setting it, so it is set to 0 and put back at once. A mask of 022
  // gives a new file 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A new file beside the name, "NAME.XXXXXX", made by this call alone.
int FileToReplace::create_temporary(std::string* temporary) const {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  // sizeof counts the closing NUL and the range includes both ends, hence 2 less: indexes 0 to 61
  // for 62 letters.
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temporary = name_ + ".";
    for (int i = 0; i < 6; ++i) temporary->push_back(kLetters[pick(random)]);
    // O_EXCL makes the open fail if the name is taken, so an existing file is never reused. Mode
    // 0600 keeps the contents private until replace sets the final permissions.
    const int fd = ::openat(folder_.get(), temporary->c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // Only a taken name is worth another try; any other error would come back each time.
    if (errno != EEXIST) break;
  }
  fail("create a file beside", path_, errno);
}

void FileToReplace::replace(std::string_view bytes) const {
  const mode_t mode = mode_to_keep();
  std::string temporary;
  com::UniqueFd fd(create_temporary(&temporary));
  // The order matters: the bytes are synced before the rename, so that after a crash the name does
  // not lead to a file whose data never reached the disk. Any failure up to the rename removes the
  // temporary file and passes the error on.
  try {
    if (::fchmod(fd.get(), mode) != 0) fail("set the permissions of the new", path_, errno);
    write_all(fd.get(), bytes, path_);
    if (::fsync(fd.get()) != 0) fail("sync", path_, errno);
    // release gives up ownership first, so the descriptor is not closed twice, and closing by hand
    // lets a late write error be seen.
    if (::close(fd.release()) != 0) fail("write", path_, errno);
    if (::renameat(folder_.get(), temporary.c_str(), folder_.get(), name_.c_str()) != 0)
      fail("replace", path_, errno);
  } catch (...) {
    ::unlinkat(folder_.get(), temporary.c_str(), 0);
    throw;
  }
  // The rename is durable once the folder is synced; a folder that cannot be opened for it
  // still holds the new file, so that is no failure.
  com::UniqueFd folder(::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}

}  // namespace ostrel::hostkit
