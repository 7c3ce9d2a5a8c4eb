/*
 * Turns UTF-16 text into UTF-8 for people to read. Control characters, line separators and marks
 * that change text direction are first spelled out as visible codes, and the result then goes
 * through utf16_to_utf8_display for the conversion.
 */
#include "ostrel/com/display_text.h"

#include <cstdio>

#include "ostrel/com/bstr.h"
#include "ostrel/com/unicode.h"

namespace ostrel::com {
namespace {

using namespace unicode;

bool shown_as_code(char16_t unit) {
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x061C || unit == 0x200E ||
         unit == 0x200F || (unit >= 0x2028 && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

// Works unit by unit; surrogates match neither case and are copied in order, so pairs stay whole.
void append_shown(std::u16string& out, std::u16string_view text, bool double_quotes) {
  for (char16_t unit : text) {
    if (double_quotes && unit == u'"') {
      out += u"\"\"";
    } else if (shown_as_code(unit)) {
      char code[12];
      // An escape unit 0x1B becomes "<U+001B>"; four digits hold any unit, so eight characters and
      // the NUL fit.
      std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(unit));
      for (const char* p = code; *p; ++p) out.push_back(static_cast<char16_t>(*p));
    } else {
      out.push_back(unit);
    }
  }
}

}  // namespace

std::string utf16_to_utf8_display(std::u16string_view text) {
  return *utf16_to_utf8_escaped(text, U'\uFFFD');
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
