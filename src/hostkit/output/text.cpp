#include "output/text.h"

#include <algorithm>

#include "ostrel/com/unicode.h"

namespace ostrel::hostkit {

using namespace com::unicode;

namespace {

// No unit that the shown text writes as its code or that UTF-8 writes in more than one byte.
bool plain_ascii(std::u16string_view text) {
  for (char16_t unit : text)
    if (unit < 0x20 || unit > 0x7E) return false;
  return true;
}

// Units of plain ASCII, each as its byte.
void append_narrowed(std::string& out, std::u16string_view text) {
  const size_t at = out.size();
  out.resize(at + text.size());
  std::transform(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at),
                 [](char16_t unit) { return static_cast<char>(unit); });
}

}  // namespace

std::string shown_bytes(std::string_view bytes) {
  return shown_text(utf8_to_utf16_escaped(bytes));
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

void append_shown_text(std::string& out, std::u16string_view text) {
  if (!plain_ascii(text)) {
    out += shown_text(text);
    return;
  }
  append_narrowed(out, text);
}

void append_quoted_text(std::string& out, std::u16string_view text) {
  if (!plain_ascii(text)) {
    out += com::quoted_text(text);
    return;
  }
  out.push_back('"');
  if (text.find(u'"') == std::u16string_view::npos) {
    append_narrowed(out, text);
  } else {
    for (char16_t unit : text) {
      if (unit == u'"') out.push_back('"');
      out.push_back(static_cast<char>(unit));
    }
  }
  out.push_back('"');
}

}  // namespace ostrel::hostkit
