// The one kit of scratch space for tests, fuzzers and benchmarks: a fresh temporary folder
// under $TMPDIR (else /tmp) and its removal, an environment variable set for a scope, and a
// sparse file. Headers only and no test framework, so every kind of program can use it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::testing {

namespace detail {

// Where temporary folders go: $TMPDIR when set and not empty, else /tmp.
inline std::string temporary_base() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

// A fresh folder "<base>/<prefix>XXXXXX" made with mkdtemp; throws when it cannot be made.
inline std::string make_temporary_folder(std::string_view prefix) {
  std::string pattern = temporary_base() + "/" + std::string(prefix) + "XXXXXX";
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  return pattern;
}

// One folder on the way down a tree being removed: its name in its parent, its identity (to
// know that ".." leads back to the parent it came down from) and its subfolders still to go.
struct RemovalLevel {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> subfolders;
};

// Opens folder `name` in `at` without following a link. A folder the test closed to its owner
// is opened up first: the owner's read, write and search bits are all that removal needs.
inline int open_folder(int at, const char* name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(at, name, kFlags);
  if (fd < 0 && errno == EACCES && ::fchmodat(at, name, 0700, AT_SYMLINK_NOFOLLOW) == 0)
    fd = ::openat(at, name, kFlags);
  return fd;
}

// Removes what folder `fd` holds that is not a folder and notes its subfolders; the folder
// itself is opened up to its owner (through its descriptor) so that its entries can go.
inline bool read_level(int fd, RemovalLevel& level) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  level.device = st.st_dev;
  level.inode = st.st_ino;
  if ((st.st_mode & 0700) != 0700) ::fchmod(fd, (st.st_mode & 07777) | 0700);
  const int listing = ::dup(fd);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!dir) {
    if (listing >= 0) ::close(listing);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat item {};
    if (::fstatat(fd, entry->d_name, &item, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(item.st_mode)) {
      level.subfolders.emplace_back(name);
    } else {
      ::unlinkat(fd, entry->d_name, 0);
    }
  }
  ::closedir(dir);
  return true;
}

// Empties folder `fd` (which it closes) level by level, holding one folder open at a time and
// climbing back through "..", so a tree far deeper than PATH_MAX goes with a few descriptors.
// Stops, leaving the rest, where a level cannot be read or ".." is not the folder above.
inline void empty_folder(int fd) {
  std::vector<RemovalLevel> levels(1);
  if (!read_level(fd, levels.back())) return void(::close(fd));
  while (true) {
    RemovalLevel& level = levels.back();
    if (!level.subfolders.empty()) {
      std::string name = std::move(level.subfolders.back());
      level.subfolders.pop_back();
      const int child = open_folder(fd, name.c_str());
      if (child < 0) continue;  // left as it is
      ::close(fd);
      fd = child;
      levels.push_back({std::move(name), 0, 0, {}});
      if (!read_level(fd, levels.back())) break;
      continue;
    }
    if (levels.size() == 1) break;
    const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = parent;
    const std::string name = std::move(level.name);
    levels.pop_back();
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != levels.back().device ||
        st.st_ino != levels.back().inode)
      break;
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
  if (fd >= 0) ::close(fd);
}

// Removes `path` and everything in it, never following a link out of it; read-only folders
// left by a test are opened up first, and a tree deeper than PATH_MAX goes too. What cannot be
// removed is left.
inline void remove_tree(const std::string& path) {
  if (path.empty()) return;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) return void(::unlink(path.c_str()));
  const int fd = open_folder(AT_FDCWD, path.c_str());
  if (fd < 0) return;
  empty_folder(fd);
  ::rmdir(path.c_str());
}

}  // namespace detail

// The one temporary folder: "<$TMPDIR or /tmp>/<prefix>XXXXXX", fresh (it throws when it
// cannot be made), removed with everything in it, however deep, when it goes. Its removal
// never follows a link out of it.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view prefix = "ostrel-")
      : path_(detail::make_temporary_folder(prefix)) {}
  ~ScratchFolder() { detail::remove_tree(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Sets (or, with a null value, unsets) an environment variable for the scope and restores
// what was there before.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ScopedEnv(const char* name, const char* value) : ScopedEnv(name) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  static ScopedEnv unset(const char* name) {
    ScopedEnv scope(name);
    ::unsetenv(name);
    return scope;
  }
  ~ScopedEnv() {
    if (name_.empty()) return;
    if (had_value_)
      ::setenv(name_.c_str(), old_value_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(ScopedEnv&& other) noexcept
      : name_(std::move(other.name_)),
        had_value_(other.had_value_),
        old_value_(std::move(other.old_value_)) {
    other.name_.clear();
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ScopedEnv& operator=(ScopedEnv&&) = delete;

 private:
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_value_ = true;
      old_value_ = old;
    }
  }
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
};

// Makes (or empties) `path` as a file of `size` bytes that holds `data` at offset `at` and a
// hole everywhere else (no blocks at all without data); false when the file cannot be made,
// sized or written.
inline bool make_sparse_file(const std::string& path, off_t size, std::string_view data = {},
                             off_t at = 0) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool made =
      ::ftruncate(fd, size) == 0 && (data.empty() || ::pwrite(fd, data.data(), data.size(), at) ==
                                                         static_cast<ssize_t>(data.size()));
  return ::close(fd) == 0 && made;
}

}  // namespace ostrel::testing
