// Numbers as text, the same in every locale: what a String reads as when it is converted to a
// number, and the text a number converts to.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "ostrel/com/types.h"

namespace ostrel::com::detail {

// A number on its way between kinds: exact integers stay integers, everything else is a double.
struct Number {
  enum Kind { kSigned, kUnsigned, kReal } kind;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
};

inline Number signed_number(int64_t v) {
  return {Number::kSigned, v, 0, 0};
}
inline Number unsigned_number(uint64_t v) {
  return {Number::kUnsigned, 0, v, 0};
}
inline Number real_number(double v) {
  return {Number::kReal, 0, 0, v};
}

// The text without the blanks (space, tab, CR, LF) around it.
std::u16string_view trim_blanks(std::u16string_view text);

// Reads an optional sign, decimal digits with an optional '.' fraction and exponent, or "&H"
// and hexadecimal digits; blanks around it. DISP_E_TYPEMISMATCH for anything else,
// DISP_E_OVERFLOW for a magnitude beyond a double (or, in hexadecimal, beyond 64 bits).
HRESULT parse_number(std::u16string_view text, Number& out);

inline std::u16string widen(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

template <class T>
std::u16string integer_text(T value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return widen({buffer, result.ptr});
}

// The shortest text that reads back as the same number.
template <class T>
std::u16string real_text(T value) {
  if (std::isnan(value)) return u"NaN";
  if (std::isinf(value)) return value < 0 ? u"-Infinity" : u"Infinity";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::u16string text = widen({buffer, result.ptr});
  for (char16_t& c : text)
    if (c == u'e') c = u'E';
  return text;
}

// A currency amount in ten-thousandths, exactly: the whole part and up to four decimals,
// trailing zeros dropped.
std::u16string currency_text(int64_t units);

}  // namespace ostrel::com::detail
