// An open file descriptor, closed when its owner goes: the runtime's one descriptor owner,
// under the name the service's code uses for it.
#pragma once

#include "ostrel/com/unique_fd.h"

namespace ostrel::scripting {

using Descriptor = com::UniqueFd;

}  // namespace ostrel::scripting
