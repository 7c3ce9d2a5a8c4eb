#include "output/text.h"

#include "ostrel/com/unicode.h"

namespace ostrel::hostkit {

using namespace com::unicode;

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

}  // namespace ostrel::hostkit
