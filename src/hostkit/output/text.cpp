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

// Appends `text` as its bytes when every unit is plain ASCII and, with `double_quotes`, no
// unit is a double quote, in one pass over it; false with `out` as it was otherwise.
bool append_narrowed(std::string& out, std::u16string_view text, bool double_quotes) {
  const size_t at = out.size();
  out.resize(at + text.size());
  char* bytes = out.data() + at;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0x20 || unit > 0x7E || (double_quotes && unit == u'"')) {
      out.resize(at);
      return false;
    }
    bytes[i] = static_cast<char>(unit);
  }
  return true;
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
  if (!append_narrowed(out, text, false)) out += shown_text(text);
}

void append_quoted_text(std::string& out, std::u16string_view text) {
  out.push_back('"');
  if (append_narrowed(out, text, true)) {
    out.push_back('"');
    return;
  }
  out.pop_back();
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

}  // namespace ostrel::hostkit
