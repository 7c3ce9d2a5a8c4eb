// ostrel members: the members of the registered control, or of a library's type library.
#pragma once

#include "cli/command_line.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

// Returns the exit status.
int run_members_command(const MembersCommand& command);

}  // namespace ostrel::host
