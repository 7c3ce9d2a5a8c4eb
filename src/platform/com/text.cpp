/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. Decoding checks each sequence
 * with read_utf8, then either stops at the first malformed one or puts U+FFFD in its place.
 * Encoding joins surrogate pairs and replaces lone surrogates, so ill-formed input never makes it
 * fail. The public functions at the end use the lossy forms.
 */
#include "text.h"

#include "ostrel/com/bstr.h"

namespace ostrel::com::detail {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // The offset from 0x10000 splits into two 10-bit halves: U+1F600 leaves 0xF600, giving 0xD800
    // + 0x3D and 0xDC00 + 0x200, the pair D83D DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Reads one well-formed sequence at `i`; returns its length, or 0 when the bytes there are
// not a well-formed sequence.
size_t read_utf8(std::string_view s, size_t i, char32_t& c) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t length;
  char32_t min;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they are refused below with stray
  // continuation bytes and leads above 0xF4.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Has to precede the loop, which reads up to i + length - 1 unchecked.
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Catches what the lead byte lets through: E0 80 80 yields 0, below its minimum 0x800, and F4 90
  // 80 80 yields 0x110000.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool decode_utf8(std::string_view utf8, std::u16string& out, bool lossy) {
  out.clear();
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    size_t length = read_utf8(utf8, i, c);
    if (length == 0) {
      // A strict caller that gets false finds in `out` the text decoded before the bad sequence.
      if (!lossy) return false;
      out.push_back(static_cast<char16_t>(kReplacement));
      // Skips one byte only, so a cut-off E2 82 becomes two replacements and a valid sequence
      // right after a bad byte is still read.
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
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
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

}  // namespace ostrel::com
