// Writing and removing a module's registration data.
#pragma once

#include "ostrel/com/module.h"

namespace ostrel::com::detail {

HRESULT register_module(ModuleDescription* module);
HRESULT unregister_module(ModuleDescription* module);

}  // namespace ostrel::com::detail
