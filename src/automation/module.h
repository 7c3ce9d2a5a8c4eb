// The library's description for the runtime's module support: its one class and its
// registration data. Every entry point hands its call to the runtime with it.
#pragma once

#include "ostrel/com/module.h"

namespace ostrel::automation {

com::ModuleDescription& quorvane_module();

}  // namespace ostrel::automation
