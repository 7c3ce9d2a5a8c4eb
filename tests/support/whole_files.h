// Whole-file reads and writes for tests, fuzzers and benchmarks, beside the kit's scratch
// folder (scratch.h). A file that cannot be read or written is the caller's failure, never an
// empty text: both throw std::runtime_error naming what was done, the path and errno, which a
// test reports as its failure and any other program stops on. A test that expects a file to be
// missing says so with an existence check. Headers only and no test framework.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel::testing {

namespace detail {

// "<what> <path>: <description> (errno <n>)", from errno as the failed call left it.
[[noreturn]] inline void fail_on_file(const char* what, const std::string& path) {
  const int error = errno;
  throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(error) +
                           " (errno " + std::to_string(error) + ")");
}

// Closes `fd` after a failed call, keeping that call's errno for the message.
[[noreturn]] inline void fail_closing(int fd, const char* what, const std::string& path) {
  const int error = errno;
  ::close(fd);
  errno = error;
  fail_on_file(what, path);
}

}  // namespace detail

// Every byte of the file at `path` (following links).
inline std::string read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) detail::fail_on_file("open", path);
  std::string bytes;
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) detail::fail_closing(fd, "read", path);
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Makes (or empties and replaces the bytes of) the file at `path` so that it holds `bytes`.
inline void write_file(const std::string& path, std::string_view bytes = {}) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) detail::fail_on_file("create", path);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) detail::fail_closing(fd, "write", path);
    done += static_cast<size_t>(n);
  }
  // A write whose close fails may not have been stored, so that fails too.
  if (::close(fd) != 0) detail::fail_on_file("close", path);
}

}  // namespace ostrel::testing
