// The one kit of scratch space for tests, fuzzers and benchmarks: a fresh temporary folder
// under $TMPDIR (else /tmp) and its removal, an environment variable set for a scope, and a
// sparse file. Headers only and no test framework, so every kind of program can use it.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel::testing {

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

namespace detail {

inline int open_up_entry(const char* path, const struct stat* st, int type, struct FTW*) {
  // A folder without the owner's write or search bit could not be emptied as a normal user.
  if (type == FTW_D || type == FTW_DNR) ::chmod(path, (st->st_mode & 07777) | 0700);
  return 0;
}

inline int remove_entry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_DP || type == FTW_D || type == FTW_DNR)
    ::rmdir(path);
  else
    ::unlink(path);
  return 0;  // go on whatever one entry did, so the rest still goes
}

}  // namespace detail

// Removes `path` and everything in it, never following a link out of it; read-only folders
// left by a test are opened up first. What cannot be removed is left.
inline void remove_tree(const std::string& path) {
  if (path.empty()) return;
  ::nftw(path.c_str(), detail::open_up_entry, 64, FTW_PHYS);
  ::nftw(path.c_str(), detail::remove_entry, 64, FTW_DEPTH | FTW_PHYS);
}

// A fresh temporary folder that is removed, with everything in it, when it goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view prefix = "ostrel-")
      : path_(make_temporary_folder(prefix)) {}
  ~ScratchFolder() { remove_tree(path_); }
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

// Makes (or empties) `path` as a file of `size` bytes that occupies no blocks; false when the
// file cannot be made or sized.
inline bool make_sparse_file(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool sized = ::ftruncate(fd, size) == 0;
  return ::close(fd) == 0 && sized;
}

}  // namespace ostrel::testing
