// ostrel register / unregister: loads each library and calls its registration entry point.
#pragma once

#include "cli/command_line.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

// Returns the exit status: 0 when every library was (un)registered, 1 otherwise.
int run_register_command(const RegisterCommand& command);

}  // namespace ostrel::host
