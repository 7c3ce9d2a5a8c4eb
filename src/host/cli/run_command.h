// ostrel [OPTIONS] STEP...: drives one instance of the control.
#pragma once

#include "cli/command_line.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

// Returns the exit status: 0 when every step succeeded, 1 when a step or the run itself failed.
// Throws UsageError for what the command line got wrong.
int run_steps_command(RunCommand command);

}  // namespace ostrel::host
