// The four changeable flags of an attribute number.
#pragma once

#include "ostrel/com/types.h"

namespace ostrel::operations {

inline constexpr LONG kReadOnly = 1;
inline constexpr LONG kHidden = 2;
inline constexpr LONG kSystem = 4;
inline constexpr LONG kArchive = 32;

}  // namespace ostrel::operations
