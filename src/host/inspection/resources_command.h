// ostrel resources: lists a library's resources and prints its version record, or writes one
// resource out to a file.
#pragma once

#include "cli/command_line.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

// Returns the exit status. Throws UsageError when the file to extract to may not be written.
int run_resources_command(const ResourcesCommand& command);

}  // namespace ostrel::host
