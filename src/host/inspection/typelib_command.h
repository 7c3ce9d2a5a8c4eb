// ostrel typelib: prints a library's type library as IDL-like text.
#pragma once

#include "cli/command_line.h"

namespace ostrel::host {

// Returns the exit status.
int run_typelib_command(const TypelibCommand& command);

}  // namespace ostrel::host
