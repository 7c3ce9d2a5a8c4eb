#include "output/text.h"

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

}  // namespace

std::string shown_bytes(std::string_view bytes) {
  return shown_text(utf8_to_utf16_escaped(bytes));
}

void append_shown_text(std::string& out, std::u16string_view text) {
  if (!plain_ascii(text)) {
    out += shown_text(text);
    return;
  }
  for (char16_t unit : text) out.push_back(static_cast<char>(unit));
}

void append_quoted_text(std::string& out, std::u16string_view text) {
  if (!plain_ascii(text)) {
    out += com::quoted_text(text);
    return;
  }
  out.push_back('"');
  for (char16_t unit : text) {
    if (unit == u'"') out.push_back('"');
    out.push_back(static_cast<char>(unit));
  }
  out.push_back('"');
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
