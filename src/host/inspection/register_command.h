// ostrel register / unregister: loads each library and calls its registration entry point.
#pragma once

#include "cli/command_line.h"

namespace ostrel::host {

// Returns the exit status: 0 when every library was (un)registered, 1 otherwise.
int run_register_command(const RegisterCommand& command);

}  // namespace ostrel::host
