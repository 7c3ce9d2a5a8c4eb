// The control keeps its 450 by 450 twips whatever size the container gives it.
#include <gmock/gmock.h>

#include "fake_service_control.h"

namespace ostrel::testing {
namespace {

using ::testing::ElementsAre;

using ResizeTest = ControlTest;

// Sizes the control through SetExtent and checks the extent it then reports and the requests the
// site recorded, in order. The control gets back to 450 by 450 by asking the site, height first
// and then width, so a refusal from the site decides which size stands.
TEST_F(ResizeTest, ANewControlHasItsDesignSize) {
  auto fresh = TestQuorvane::create();
  FLOAT width = 0, height = 0;
  fresh->GetExtent(&width, &height);
  EXPECT_EQ(width, 450.0f);
  EXPECT_EQ(height, 450.0f);
}

TEST_F(ResizeTest, AfterTheContainerSizesItTheControlIs450By450AgainEveryTime) {
  ASSERT_EQ(control->SetExtent(1000.0f, 200.0f), S_OK);
  FLOAT width = 0, height = 0;
  control->GetExtent(&width, &height);
  EXPECT_EQ(width, 450.0f);
  EXPECT_EQ(height, 450.0f);

  ASSERT_EQ(control->SetExtent(450.0f, 450.0f), S_OK);  // asked again even when already so
  EXPECT_THAT(site->extent_requests,
              ElementsAre("height 450", "width 450", "height 450", "width 450"));
}

TEST_F(ResizeTest, ARefusedHeightEndsTheEventBeforeTheWidth) {
  site->refuse_height = E_FAIL;

  EXPECT_EQ(control->SetExtent(1000.0f, 200.0f), E_FAIL);

  EXPECT_THAT(site->extent_requests, ElementsAre("height 450"));
  FLOAT width = 0, height = 0;
  control->GetExtent(&width, &height);
  // The container's 1000 by 200 stands, since the refused height was the one request made.
  EXPECT_EQ(width, 1000.0f);
  EXPECT_EQ(height, 200.0f);
}

}  // namespace
}  // namespace ostrel::testing
