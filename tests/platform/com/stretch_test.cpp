// Stretches and path stretches: begun by a pump, ended by the host's next turn, by changes
// (path stretches only by those that can alter where a path leads), or by time.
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
  OstrelEndStretch();  // the host's next turn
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

// A pump that finds both open keeps their numbers; one that finds only the path stretch open
// begins a new stretch within it.
TEST(Stretch, APathStretchOutlivesTheChangesThatCannotMoveAFolder) {
  OstrelEndStretch();
  OstrelBeginStretch();
  const uint64_t stretch = OstrelCurrentStretch();
  const uint64_t paths = OstrelCurrentPathStretch();
  ASSERT_NE(paths, 0u);
  OstrelBeginStretch();  // a pump with nothing to run
  EXPECT_EQ(OstrelCurrentStretch(), stretch);
  EXPECT_EQ(OstrelCurrentPathStretch(), paths);

  std::thread([] { OstrelEndAllStretchesKeepingPaths(); }).join();  // a file removed
  EXPECT_EQ(OstrelCurrentStretch(), 0u);
  EXPECT_EQ(OstrelCurrentPathStretch(), paths);
  OstrelBeginStretch();
  uint64_t both[2] = {};
  OstrelCurrentStretches(&both[0], &both[1]);
  EXPECT_NE(both[0], 0u);
  EXPECT_NE(both[0], stretch);
  EXPECT_EQ(both[1], paths);

  std::thread([] { OstrelEndAllStretches(); }).join();  // a folder renamed
  EXPECT_EQ(OstrelCurrentStretch(), 0u);
  EXPECT_EQ(OstrelCurrentPathStretch(), 0u);

  OstrelBeginStretch();
  OstrelEndStretch();  // the host's turn ends both
  EXPECT_EQ(OstrelCurrentPathStretch(), 0u);

  OstrelBeginStretch();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  OstrelCurrentStretches(&both[0], &both[1]);
  EXPECT_EQ(both[0], 0u);
  EXPECT_EQ(both[1], 0u);
}

}  // namespace
