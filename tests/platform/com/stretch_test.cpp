// Stretches and path stretches: begun by a pump, ended by the host's next turn, by changes
// (path stretches only by those that can alter where a path leads), or by time.
#include "ostrel/com/stretch.h"

#include <gtest/gtest.h>

#include <array>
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

// Runs `observe` until one run fits in the shortest life of a span, so that no span it saw
// ended by time: on a loaded machine starting a thread can take longer than that.
template <class Observe>
auto observed_within_one_span(Observe observe) {
  for (int attempt = 1;; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    auto seen = observe();
    if (std::chrono::steady_clock::now() - start < std::chrono::microseconds(900) ||
        attempt == 1000)
      return seen;
  }
}

// A pump that finds both open keeps their numbers; one that finds only the path stretch open
// begins a new stretch within it.
TEST(Stretch, APathStretchOutlivesTheChangesThatCannotMoveAFolder) {
  struct Seen {
    uint64_t stretch, paths;
    uint64_t after_idle_pump[2];
    uint64_t after_file_removal[2];
    uint64_t after_next_pump[2];
    uint64_t after_folder_rename[2];
  };
  const Seen seen = observed_within_one_span([] {
    Seen s{};
    OstrelEndStretch();
    OstrelBeginStretch();
    s.stretch = OstrelCurrentStretch();
    s.paths = OstrelCurrentPathStretch();
    OstrelBeginStretch();  // a pump with nothing to run
    OstrelCurrentStretches(&s.after_idle_pump[0], &s.after_idle_pump[1]);
    std::thread([] { OstrelEndAllStretchesKeepingPaths(); }).join();  // a file removed
    OstrelCurrentStretches(&s.after_file_removal[0], &s.after_file_removal[1]);
    OstrelBeginStretch();
    OstrelCurrentStretches(&s.after_next_pump[0], &s.after_next_pump[1]);
    std::thread([] { OstrelEndAllStretches(); }).join();  // a folder renamed
    OstrelCurrentStretches(&s.after_folder_rename[0], &s.after_folder_rename[1]);
    return s;
  });
  ASSERT_NE(seen.paths, 0u);
  EXPECT_EQ(seen.after_idle_pump[0], seen.stretch);
  EXPECT_EQ(seen.after_idle_pump[1], seen.paths);
  EXPECT_EQ(seen.after_file_removal[0], 0u);
  EXPECT_EQ(seen.after_file_removal[1], seen.paths);
  EXPECT_NE(seen.after_next_pump[0], 0u);
  EXPECT_NE(seen.after_next_pump[0], seen.stretch);
  EXPECT_EQ(seen.after_next_pump[1], seen.paths);
  EXPECT_EQ(seen.after_folder_rename[0], 0u);
  EXPECT_EQ(seen.after_folder_rename[1], 0u);

  uint64_t both[2] = {};
  OstrelBeginStretch();
  OstrelEndStretch();  // the host's turn ends both
  EXPECT_EQ(OstrelCurrentPathStretch(), 0u);

  OstrelBeginStretch();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  OstrelCurrentStretches(&both[0], &both[1]);
  EXPECT_EQ(both[0], 0u);
  EXPECT_EQ(both[1], 0u);
}

// The answer a caller reads inline from the thread's spans is the runtime's own: ended by the
// host's turn on this thread, by a change on another thread and by time, and never begun there.
TEST(Stretch, TheThreadsSpansAnswerInlineAsTheRuntimeDoes) {
  OstrelThreadSpans& spans = *OstrelThisThreadSpans();
  uint64_t both[2] = {1, 1};
  OstrelEndStretch();
  ostrel::com::current_stretches(spans, &both[0], &both[1]);
  EXPECT_EQ(both[0], 0u);
  EXPECT_EQ(both[1], 0u);

  const auto seen = observed_within_one_span([&] {
    std::array<uint64_t, 6> s{};
    OstrelBeginStretch();
    s[0] = OstrelCurrentStretch();
    s[1] = OstrelCurrentPathStretch();
    ostrel::com::current_stretches(spans, &s[2], &s[3]);
    std::thread([] { OstrelEndAllStretchesKeepingPaths(); }).join();
    ostrel::com::current_stretches(spans, &s[4], &s[5]);
    return s;
  });
  EXPECT_NE(seen[0], 0u);
  EXPECT_EQ(seen[2], seen[0]);
  EXPECT_EQ(seen[3], seen[1]);
  EXPECT_EQ(seen[4], 0u);
  EXPECT_EQ(seen[5], seen[1]);

  OstrelBeginStretch();
  std::thread([] { OstrelEndAllStretches(); }).join();
  ostrel::com::current_stretches(spans, &both[0], &both[1]);
  EXPECT_EQ(both[0], 0u);
  EXPECT_EQ(both[1], 0u);

  OstrelBeginStretch();
  OstrelEndStretch();  // the host's turn
  ostrel::com::current_stretches(spans, &both[0], &both[1]);
  EXPECT_EQ(both[1], 0u);

  OstrelBeginStretch();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ostrel::com::current_stretches(spans, &both[0], &both[1]);
  EXPECT_EQ(both[0], 0u);
  EXPECT_EQ(both[1], 0u);
  EXPECT_EQ(OstrelCurrentPathStretch(), 0u);  // and the runtime agrees
  OstrelEndStretch();
}

}  // namespace
