#include "name_text.h"

#include "ostrel/com/unicode.h"

namespace ostrel::scripting {

using namespace com::unicode;

std::optional<std::string> utf16_to_bytes(std::u16string_view text) {
  std::string out;
  // Names are mostly ASCII: a run of it is copied unit for unit, without the general step.
  size_t ascii = 0;
  while (ascii < text.size() && text[ascii] < 0x80 && text[ascii] != 0) ++ascii;
  out.resize(ascii);
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(text[i]);
  if (ascii == text.size()) return out;
  out.reserve(text.size() * 3);
  bool escaped = false;
  for (size_t i = ascii; i < text.size(); ++i) {
    char16_t u = text[i];
    if (u == 0) return std::nullopt;
    if (is_high_surrogate(u)) {
      if (i + 1 >= text.size() || !is_low_surrogate(text[i + 1])) return std::nullopt;
      append_utf8(out, combine_surrogates(u, text[i + 1]));
      ++i;
    } else if (is_low_surrogate(u)) {
      if (u < 0xDC80 || u > 0xDCFF) return std::nullopt;
      out += static_cast<char>(u - 0xDC00);
      escaped = true;
    } else {
      append_utf8(out, u);
    }
  }
  // Escapes stand only for bytes that are not UTF-8: escaped bytes that would read back as
  // text name a different file than the one the text names, so they are refused.
  if (escaped && bytes_to_utf16(out) != text) return std::nullopt;
  return out;
}

}  // namespace ostrel::scripting
