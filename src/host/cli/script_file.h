// A script: one step per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "steps/step.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

// Splits the text into steps, one per line; a line ends at "\n" or "\r\n", and nothing else of
// it is trimmed (a put takes its text exactly as written). Empty lines are skipped. Throws
// UsageError naming `name` and the line of a malformed step.
std::vector<Step> parse_script(std::string_view text, const std::string& name);

}  // namespace ostrel::host
