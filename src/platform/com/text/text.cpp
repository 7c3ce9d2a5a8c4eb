/*
 * Converts between UTF-8 and UTF-16 one code point at a time. The lossy and strict functions share
 * the loops in `detail` and differ in what bad input gives: U+FFFD, or no result. The escaped pair
 * instead keeps an undecodable byte as a lone low surrogate, so that names which are not valid
 * UTF-8 survive the trip to UTF-16 and back.
 */
#include "text/text.h"

#include "ostrel/com/bstr.h"
#include "ostrel/com/unicode.h"

namespace ostrel::com::detail {

using namespace unicode;

constexpr char32_t kReplacement = 0xFFFD;

// Strict mode stops at the first bad byte and leaves in `out` what was decoded before it. One unit
// per byte is room enough, as no UTF-8 sequence gives more units than it has bytes.
bool decode_utf8(std::string_view utf8, std::u16string& out, bool lossy) {
  out.clear();
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    size_t length = decode_utf8_at(utf8, i, c);
    if (length == 0) {
      if (!lossy) return false;
      out.push_back(static_cast<char16_t>(kReplacement));
      // Decoding resumes one byte on, so a sequence cut short can give several marks: E2 82 before
      // a space gives two U+FFFD, then the space.
      ++i;
      continue;
    }
    append_utf16(out, c);
    i += length;
  }
  return true;
}

std::string encode_utf8_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      c = combine_surrogates(text[i], text[i + 1]);
      ++i;
    } else if (is_surrogate(c)) {
      c = kReplacement;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace ostrel::com::detail

namespace ostrel::com {

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  return detail::encode_utf8_lossy(text);
}

std::u16string utf8_to_utf16_lossy(std::string_view text) {
  std::u16string out;
  detail::decode_utf8(text, out, true);
  return out;
}

std::optional<std::u16string> utf8_to_utf16_strict(std::string_view text) {
  std::u16string out;
  if (!detail::decode_utf8(text, out, false)) return std::nullopt;
  return out;
}

std::u16string utf8_to_utf16_escaped(std::string_view bytes) {
  std::u16string out;
  // Names are mostly ASCII: a run of it is copied unit for unit, without the general step.
  size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  out.resize(ascii);
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char16_t>(bytes[i]);
  if (ascii == bytes.size()) return out;
  out.reserve(bytes.size());
  for (size_t at = ascii; at < bytes.size();) {
    char32_t c;
    if (size_t length = unicode::decode_utf8_at(bytes, at, c)) {
      unicode::append_utf16(out, c);
      at += length;
    } else {
      // Byte FF becomes the unit DCFF. ASCII bytes decode by themselves, so the units made here
      // lie in DC80 to DCFF, the range that utf16_to_utf8_escaped turns back into bytes.
      out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[at]));
      ++at;
    }
  }
  return out;
}

std::optional<std::string> utf16_to_utf8_escaped(std::u16string_view text,
                                                 std::optional<char32_t> replacement) {
  std::string out;
  // Names are mostly ASCII: a run of it is copied unit for unit, without the general step.
  size_t ascii = 0;
  while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
  out.resize(ascii);
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(text[i]);
  if (ascii == text.size()) return out;
  out.reserve(text.size() * 3);
  for (size_t i = ascii; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // Pairs are tested first: a low surrogate that completes one may itself lie in DC80 to DCFF
    // and must not be taken for an escaped byte.
    if (unicode::is_high_surrogate(unit) && i + 1 < text.size() &&
        unicode::is_low_surrogate(text[i + 1])) {
      unicode::append_utf8(out, unicode::combine_surrogates(unit, text[i + 1]));
      ++i;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      out += static_cast<char>(unit - 0xDC00);
    } else if (unicode::is_surrogate(unit)) {
      if (!replacement) return std::nullopt;
      unicode::append_utf8(out, *replacement);
    } else {
      unicode::append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace ostrel::com
