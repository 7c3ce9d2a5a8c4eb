// The control keeps the size of its picture: 30 by 30 pixels at 15 twips a pixel.
#include "control/core/quorvane.h"

namespace ostrel::control {

namespace {
constexpr float kSideTwips = 450.0f;
}

void Quorvane::Resize() {
  SetHeight(kSideTwips);
  SetWidth(kSideTwips);
}

}  // namespace ostrel::control
