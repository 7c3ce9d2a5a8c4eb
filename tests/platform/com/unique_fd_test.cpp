#include "ostrel/com/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <utility>

using ostrel::com::UniqueFd;

namespace {

bool is_open(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

// Each descriptor is closed exactly once: by the owner that holds it last, by a reset, or by
// whoever it was released to.
TEST(UniqueFd, ClosesWhatItHoldsLastAndNothingElse) {
  int first = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int second = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  {
    UniqueFd owner(first);
    UniqueFd moved(std::move(owner));
    EXPECT_FALSE(owner);
    EXPECT_EQ(moved.get(), first);
    moved.reset(second);
    EXPECT_FALSE(is_open(first));
    EXPECT_TRUE(is_open(second));
    UniqueFd& same = moved;
    moved = std::move(same);  // a move onto itself keeps the descriptor
    EXPECT_TRUE(is_open(second));
  }
  EXPECT_FALSE(is_open(second));

  UniqueFd failed(-1);
  EXPECT_FALSE(failed);
  int third = open("/dev/null", O_RDONLY | O_CLOEXEC);
  UniqueFd given(third);
  EXPECT_EQ(given.release(), third);
  EXPECT_TRUE(is_open(third));
  close(third);
}

}  // namespace
