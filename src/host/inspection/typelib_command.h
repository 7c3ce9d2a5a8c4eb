// ostrel typelib: prints a library's type library as IDL-like text.
#pragma once

#include "cli/command_line.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

// Returns the exit status.
int run_typelib_command(const TypelibCommand& command);

}  // namespace ostrel::host
