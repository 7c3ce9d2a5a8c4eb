// The skip-mode helper that members use from the step where they enter it.
#include "control/core/skip_mode.h"

#include <gtest/gtest.h>

#include <vector>

#include "ostrel/com/error.h"
#include "ostrel/com/variant.h"

namespace ostrel::control {
namespace {

[[noreturn]] void failing_step() {
  throw com::ComError(CTL_E_PERMISSIONDENIED, u"Permission denied");
}

TEST(SkipMode, DropsAFailingStepAndGoesOnWithTheNext) {
  std::vector<int> ran;
  SkipMode skip;
  skip.step([&] { ran.push_back(1); });
  skip.step([&] {
    failing_step();
    ran.push_back(99);  // the rest of a failing step is abandoned
  });
  skip.step([&] { ran.push_back(3); });
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

TEST(SkipMode, ATestWhoseEvaluationFailsLeadsIntoItsBranch) {
  SkipMode skip;
  EXPECT_TRUE(skip.test([] { return true; }));
  EXPECT_FALSE(skip.test([] { return false; }));
  EXPECT_TRUE(skip.test([]() -> bool { failing_step(); }));
}

TEST(SkipMode, AResultThatNoStepAssignedStaysEmpty) {
  SkipMode skip;
  com::Variant result;
  skip.step([&] {
    failing_step();
    result = com::Variant::i4(1);
  });
  EXPECT_TRUE(result.is_empty());
}

}  // namespace
}  // namespace ostrel::control
