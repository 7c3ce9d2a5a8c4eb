// A host's answer to a control that asks its site for a new height or width. A form is at
// most a few metres of twips; anything else is a fault of the control, refused with
// E_INVALIDARG and a description that names the side.
#pragma once

#include <cmath>

#include "ostrel/com/error.h"

namespace ostrel::hostkit {

enum class ExtentSide { kHeight, kWidth };

inline void check_extent_request(ExtentSide side, FLOAT twips) {
  if (std::isfinite(twips) && twips >= 0 && twips <= 1e7f) return;
  throw com::ComError(E_INVALIDARG, side == ExtentSide::kHeight
                                        ? u"The control asked for an impossible height"
                                        : u"The control asked for an impossible width");
}

}  // namespace ostrel::hostkit
