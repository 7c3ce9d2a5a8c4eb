#include "cli/script_file.h"

#include <algorithm>

#include "cli/command_line.h"
#include "files/lines.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

std::vector<Step> parse_script(std::string_view text, const std::string& name) {
  std::vector<Step> steps;
  // A step a line at most: room for all of them at once, rather than moved as the list grows.
  steps.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    std::string_view line = take_line(text);
    if (line.empty() || line.front() == '#') continue;  // a blank line or a comment
    std::string reason;
    auto step = parse_step(line, &reason);
    if (!step) throw UsageError(name + ":" + std::to_string(number) + ": " + reason);
    steps.push_back(std::move(*step));
  }
  return steps;
}

}  // namespace ostrel::host
