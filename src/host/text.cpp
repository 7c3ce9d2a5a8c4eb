/*
 * Converts between UTF-8 and UTF-16 without losing bytes that are not valid UTF-8. The escaped
 * decoder turns such a byte into a lone low surrogate, and the display encoder turns it back into
 * the same byte, so file names survive the round trip. The strict decoder refuses the whole text
 * instead. Both decoders share decode_one.
 */
#include "text.h"

namespace ostrel::host {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Decodes one well-formed UTF-8 sequence at `at`; returns its length, or 0 when the bytes there
// are ill formed (overlong forms, surrogates and values above U+10FFFF included).
size_t decode_one(std::string_view bytes, size_t at, char32_t* code_point) {
  const auto b0 = static_cast<unsigned char>(bytes[at]);
  if (b0 < 0x80) {
    *code_point = b0;
    return 1;
  }
  size_t length;
  char32_t value;
  char32_t minimum;
  // The lead byte gives the length, the first value bits and the smallest code point that needs
  // this length. A continuation byte in lead position, such as 0x80, matches no branch and is ill
  // formed.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[at + i]);
    if (!is_continuation(b)) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

void append_utf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<char16_t>(code_point));
  } else {
    // The 20 bits left are split in two halves: U+1F600 leaves 0xF600, giving D83D and DE00.
    code_point -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
  }
}

bool is_high(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

// Does not check cp: a surrogate would be encoded as three bytes, so callers must sort those out
// first.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string utf8_to_utf16_escaped(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    char32_t cp;
    if (size_t length = decode_one(bytes, at, &cp)) {
      append_utf16(out, cp);
      at += length;
    } else {
      // Only bytes from 0x80 up can fail to decode, so the escapes lie in DC80 to DCFF, the range
      // utf16_to_utf8_display looks for. Moving on by one byte lets decoding resume at the next
      // valid sequence.
      out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at])));
      ++at;
    }
  }
  return out;
}

std::optional<std::u16string> utf8_to_utf16_strict(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    char32_t cp;
    size_t length = decode_one(bytes, at, &cp);
    if (length == 0) return std::nullopt;
    append_utf16(out, cp);
    at += length;
  }
  return out;
}

std::string utf16_to_utf8_display(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // Pairs are tested before escapes, since the low half of a real pair may also lie in DC80 to
    // DCFF.
    if (is_high(unit) && i + 1 < text.size() && is_low(text[i + 1])) {
      append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      out.push_back(static_cast<char>(unit - 0xDC00));
    } else if (is_high(unit) || is_low(unit)) {
      // Other lone surrogates have no UTF-8 form, so the replacement character stands in for them.
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

// Also true for text holding escaped bytes, as those are lone low surrogates. A proper pair is
// skipped as a whole.
bool has_lone_surrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_high(text[i]) && i + 1 < text.size() && is_low(text[i + 1])) {
      ++i;
    } else if (is_high(text[i]) || is_low(text[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace ostrel::host
