/*
 * Splits script text into lines and parses each non-empty one into a step; the first bad line
 * stops it with a UsageError giving name and line number. Empty lines still count towards that
 * number.
 */
#include "script_file.h"

#include "command_line.h"

namespace ostrel::host {

std::vector<Step> parse_script(std::string_view text, const std::string& name) {
  std::vector<Step> steps;
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A last line without a newline takes all that remains, which ends the loop.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::string reason;
    auto step = parse_step(line, &reason);
    if (!step) throw UsageError(name + ":" + std::to_string(number) + ": " + reason);
    steps.push_back(std::move(*step));
  }
  return steps;
}

}  // namespace ostrel::host
