#include "paths/name_text.h"

#include <algorithm>

namespace ostrel::scripting {

namespace {

bool holds_escape(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; });
}

}  // namespace

std::optional<std::string> utf16_to_bytes(std::u16string_view text) {
  if (text.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  std::optional<std::string> bytes = com::utf16_to_utf8_escaped(text);
  // Escapes stand only for bytes that are not UTF-8: escaped bytes that would read back as
  // text name a different file than the one the text names, so they are refused.
  if (bytes && holds_escape(text) && bytes_to_utf16(*bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace ostrel::scripting
