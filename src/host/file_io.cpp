/*
 * Reads whole files into memory and replaces files through a temporary sibling. System call
 * failures are thrown as exceptions, while an owning wrapper closes the descriptors during
 * unwinding. Replacement depends on its order: permissions, data, sync and close all come before
 * the rename, so the target's name never leads to a half-written file.
 */
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ostrel::host {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error("cannot " + what + " " + path + ": " + std::strerror(error));
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Gives up ownership so the destructor does not close the number a second time; replace_file
  // needs this to check the result of close itself.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// "/x/a" gives "/x", "/a" gives "/", and a bare "a" gives ".".
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void write_all(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than offered, so the loop drops what was taken and offers the
    // rest.
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      fail("write", path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(wrote));
  }
}

}  // namespace

std::string read_whole_file(const std::string& path) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail("open", path, errno);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) fail("read", path, errno);
  // Opening a folder read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(info.st_mode)) fail("read", path, EISDIR);
  // Grown until read returns 0 rather than sized from fstat, because a pipe or device reports no
  // useful size.
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail("read", path, errno);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

void replace_file(const std::string& path, std::string_view bytes) {
  // Being in the same folder keeps the rename within one file system; mkstemp overwrites the X's
  // in place, so this string then holds the real name.
  std::string temporary = path + ".XXXXXX";
  Descriptor fd(::mkstemp(temporary.data()));
  if (fd.get() < 0) fail("create a file beside", path, errno);
  try {
    struct stat old;
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0) {
      mode = old.st_mode & 07777;
    } else {
      // The mask can only be read by setting it, hence the second call to put it back. A mask of
      // 022 gives a new file 0644, where mkstemp alone would leave it 0600.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(fd.get(), mode) != 0) fail("set the permissions of", temporary, errno);
    write_all(fd.get(), bytes, temporary);
    if (::fsync(fd.get()) != 0) fail("sync", temporary, errno);
    // Some file systems report a failed write only at close, so this is checked before the old
    // file is given up.
    if (::close(fd.release()) != 0) fail("write", temporary, errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("replace", path, errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  // The rename is durable once the folder is synced; a folder that cannot be opened for it
  // still holds the new file, so that is no failure.
  Descriptor folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
}

}  // namespace ostrel::host
