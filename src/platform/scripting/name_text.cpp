#include "name_text.h"

#include <cstdint>

namespace ostrel::scripting {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at `p` (1 to 4), or 0 when the bytes there do not
// start one; `c` receives the code point.
size_t decode_one(const unsigned char* p, size_t left, char32_t& c) {
  unsigned char b = p[0];
  if (b < 0x80) {
    c = b;
    return 1;
  }
  size_t length;
  char32_t min;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!is_continuation(p[i])) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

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
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      append_utf8(out, c);
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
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

std::u16string bytes_to_utf16(std::string_view bytes) {
  std::u16string out;
  size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  out.resize(ascii);
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char16_t>(bytes[i]);
  if (ascii == bytes.size()) return out;
  out.reserve(bytes.size());
  auto p = reinterpret_cast<const unsigned char*>(bytes.data()) + ascii;
  size_t left = bytes.size() - ascii;
  while (left > 0) {
    char32_t c;
    size_t n = decode_one(p, left, c);
    if (n == 0) {
      out += static_cast<char16_t>(0xDC00 + *p);
      n = 1;
    } else {
      append_utf16(out, c);
    }
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace ostrel::scripting
