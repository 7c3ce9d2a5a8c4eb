// Stretches: begun by a pump, ended by the next pump, by any thread's change, or by time.
#include "ostrel/com/stretch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(Stretch, EachPumpBeginsANewOneThatEndsByPumpChangeOrTime) {
  OstrelEndStretch();
  EXPECT_EQ(OstrelCurrentStretch(), 0u);  // none before a pump

  OstrelBeginStretch();
  const uint64_t first = OstrelCurrentStretch();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(OstrelCurrentStretch(), first);
  OstrelEndStretch();  // the next pump, before the host's work
  EXPECT_EQ(OstrelCurrentStretch(), 0u);
  OstrelBeginStretch();
  EXPECT_NE(OstrelCurrentStretch(), first);  // never the number of an earlier one

  // A change on another thread ends this thread's stretch too; that thread has its own.
  uint64_t other = 1;
  std::thread([&] {
    other = OstrelCurrentStretch();
    OstrelEndAllStretches();
  }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(OstrelCurrentStretch(), 0u);

  // A thread that stops pumping is not answered from one stretch for long.
  OstrelBeginStretch();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(OstrelCurrentStretch(), 0u);
}

}  // namespace
