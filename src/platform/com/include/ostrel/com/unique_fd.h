// UniqueFd: the owner of one open file descriptor, which it closes when it goes or is given
// another. The one descriptor owner of the project: the runtime's registry files, the service's
// copies and the host's files all hold their descriptors in it.
#pragma once

#include <unistd.h>

#include <utility>

namespace ostrel::com {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd` over; a negative value (a failed open) holds nothing.
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it: to a caller that closes it itself, such as a
  // writer that must see the close's own failure.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes what it holds (a failure to close is not reported) and holds `fd` instead.
  void reset(int fd = -1) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old >= 0 && old != fd) ::close(old);
  }

 private:
  int fd_ = -1;
};

}  // namespace ostrel::com
