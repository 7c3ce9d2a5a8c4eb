/*
 * Cuts the front line off a view without copying; with no LF left, the whole rest is taken.
 */
#include "files/lines.h"

namespace ostrel::hostkit {

std::string_view take_line(std::string_view& text) {
  const size_t newline = text.find('\n');
  std::string_view line = text.substr(0, newline);
  text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace ostrel::hostkit
