// A script: one step per line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "steps/step.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

// The lines of the text that hold steps, one step per line, each checked as a step: a line ends
// at "\n" or "\r\n", and nothing else of it is trimmed (a put takes its text exactly as
// written); empty lines and comments ("#" first) are skipped. Throws UsageError naming `name`
// and the line of a malformed step, so that nothing runs from a script that holds one. The
// lines are views of `text`; each is read into a step only as it runs (parse_step_into), into
// storage reused from step to step.
std::vector<std::string_view> script_step_lines(std::string_view text, const std::string& name);

}  // namespace ostrel::host
