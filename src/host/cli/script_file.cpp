#include "cli/script_file.h"

#include <algorithm>

#include "cli/command_line.h"
#include "files/lines.h"

namespace ostrel::host {

// The shell host is built on the hosts' kit and names its parts as its own.
using namespace ostrel::hostkit;

std::vector<std::string_view> script_step_lines(std::string_view text, const std::string& name) {
  std::vector<std::string_view> lines;
  // A step a line at most: room for all of them at once.
  lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    std::string_view line = take_line(text);
    if (line.empty() || line.front() == '#') continue;  // a blank line or a comment
    std::string reason;
    if (!check_step(line, &reason))
      throw UsageError(name + ":" + std::to_string(number) + ": " + reason);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace ostrel::host
