// The Russian names of whole attribute numbers. A name belongs to the exact number, never
// assembled from single flags: the word order differs from row to row, and the trailing
// spaces (2, 3, 32) and the double space (36) are part of the texts hosts receive.
#pragma once

#include <optional>
#include <string_view>

#include "ostrel/com/types.h"

namespace ostrel::control {

// No name for any number outside the table, negatives included.
std::optional<std::u16string_view> AttributeName(LONG attributes);

}  // namespace ostrel::control
