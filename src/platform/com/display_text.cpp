/*
 * Turns UTF-16 text into UTF-8 that can be shown on one line. Text first passes through
 * append_shown, which spells out control and direction characters as codes, and then through
 * utf16_to_utf8_display, which encodes it and copes with unpaired surrogates. Quoting also doubles
 * inner quotes.
 */
#include "ostrel/com/display_text.h"

#include <cstdio>

#include "ostrel/com/unicode.h"

namespace ostrel::com {
namespace {

using namespace unicode;

bool shown_as_code(char16_t unit) {
  // Besides the control characters, this catches line and paragraph separators and the marks that
  // reorder bidirectional text.
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x061C || unit == 0x200E ||
         unit == 0x200F || (unit >= 0x2028 && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

void append_shown(std::u16string& out, std::u16string_view text, bool double_quotes) {
  for (char16_t unit : text) {
    if (double_quotes && unit == u'"') {
      out += u"\"\"";
    } else if (shown_as_code(unit)) {
      char code[12];
      // A tab becomes "<U+0009>": eight characters and the NUL, within the 12.
      std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(unit));
      for (const char* p = code; *p; ++p) out.push_back(static_cast<char16_t>(*p));
    } else {
      out.push_back(unit);
    }
  }
}

}  // namespace

std::string utf16_to_utf8_display(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      append_utf8(out, combine_surrogates(unit, text[i + 1]));
      // The pair used two units, so the low one is skipped.
      ++i;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      // A lone unit in this range stands for one raw byte: 0xDCE9 puts out 0xE9 as it is.
      out.push_back(static_cast<char>(unit - 0xDC00));
    } else if (is_surrogate(unit)) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::string shown_text(std::u16string_view text) {
  std::u16string shown;
  append_shown(shown, text, false);
  return utf16_to_utf8_display(shown);
}

std::string quoted_text(std::u16string_view text) {
  std::u16string shown = u"\"";
  append_shown(shown, text, true);
  shown += u'"';
  return utf16_to_utf8_display(shown);
}

}  // namespace ostrel::com
