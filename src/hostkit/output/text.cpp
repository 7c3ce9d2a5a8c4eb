#include "output/text.h"

#include "ostrel/com/unicode.h"

namespace ostrel::hostkit {

using namespace com::unicode;

std::optional<std::u16string> utf8_to_utf16_strict(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    char32_t cp;
    size_t length = decode_utf8_at(bytes, at, cp);
    if (length == 0) return std::nullopt;
    append_utf16(out, cp);
    at += length;
  }
  return out;
}

std::string_view take_line(std::string_view& text) {
  const size_t newline = text.find('\n');
  std::string_view line = text.substr(0, newline);
  text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool has_lone_surrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      ++i;
    } else if (is_surrogate(text[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace ostrel::hostkit
