// Numbers as text: the reading of a String as a number and the text of a currency amount.
#include "text/number_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include "ostrel/com/hresult.h"

namespace ostrel::com::detail {

namespace {

bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The power of ten of a decimal number's leading digit, for a number that from_chars found
// out of range (so far beyond 1 in either direction that an estimate decides).
long decimal_magnitude(std::string_view number) {
  size_t e = number.find_first_of("eE");
  std::string_view mantissa = number.substr(0, e);
  long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (char c : digits)
      if (exponent < 100000) exponent = exponent * 10 + (c - '0');
    if (negative) exponent = -exponent;
  }
  long integer_digits = 0;  // from the first nonzero digit to the point
  long zeros_after_point = 0;
  bool nonzero = false, point = false;
  for (char c : mantissa) {
    if (c == '.') {
      point = true;
    } else if (c >= '0' && c <= '9') {
      if (!point && (nonzero || c != '0')) {
        nonzero = true;
        ++integer_digits;
      } else if (point && !nonzero) {
        if (c != '0') {
          nonzero = true;
          break;
        }
        ++zeros_after_point;
      }
    }
  }
  if (!nonzero) return -100000;  // zero itself
  long magnitude = integer_digits > 0 ? integer_digits - 1 : -(zeros_after_point + 1);
  return magnitude + exponent;
}

}  // namespace

std::u16string_view trim_blanks(std::u16string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

HRESULT parse_number(std::u16string_view text, Number& out) {
  text = trim_blanks(text);
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7F) return DISP_E_TYPEMISMATCH;
    ascii.push_back(static_cast<char>(c));
  }
  if (ascii.size() > 2 && ascii[0] == '&' && (ascii[1] == 'H' || ascii[1] == 'h')) {
    uint64_t value;
    const char* end = ascii.data() + ascii.size();
    auto [ptr, ec] = std::from_chars(ascii.data() + 2, end, value, 16);
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (ec != std::errc() || ptr != end) return DISP_E_TYPEMISMATCH;
    out = unsigned_number(value);
    return S_OK;
  }
  size_t start = (!ascii.empty() && ascii[0] == '+') ? 1 : 0;
  std::string_view body(ascii.data() + start, ascii.size() - start);
  if (body.empty() || body[0] == '+') return DISP_E_TYPEMISMATCH;
  size_t digits_at = body[0] == '-' ? 1 : 0;
  if (digits_at >= body.size() ||
      !((body[digits_at] >= '0' && body[digits_at] <= '9') || body[digits_at] == '.'))
    return DISP_E_TYPEMISMATCH;  // refuses "inf", "nan" and the like
  const char* end = body.data() + body.size();
  int64_t whole;
  auto [iptr, iec] = std::from_chars(body.data(), end, whole);
  if (iec == std::errc() && iptr == end) {
    out = signed_number(whole);
    return S_OK;
  }
  // A whole number past 2^63 - 1 is still exact up to 2^64 - 1, the largest unsigned 64-bit one.
  if (iec == std::errc::result_out_of_range && body[0] != '-') {
    uint64_t big;
    auto [uptr, uec] = std::from_chars(body.data(), end, big);
    if (uec == std::errc() && uptr == end) {
      out = unsigned_number(big);
      return S_OK;
    }
  }
  double real;
  auto [dptr, dec] = std::from_chars(body.data(), end, real);
  if (dptr != end) return DISP_E_TYPEMISMATCH;
  if (dec == std::errc::result_out_of_range) {
    // Underflow reads as zero; only a magnitude too large is out of range.
    if (decimal_magnitude(body) > 0) return DISP_E_OVERFLOW;
    real = 0;
  } else if (dec != std::errc()) {
    return DISP_E_TYPEMISMATCH;
  }
  // Some builds of the library report a magnitude too large as infinity instead of an error.
  if (!std::isfinite(real)) return DISP_E_OVERFLOW;
  out = real_number(real);
  return S_OK;
}

std::u16string currency_text(int64_t units) {
  bool negative = units < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  std::u16string text = (negative ? u"-" : u"") + integer_text(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction) {
    std::u16string digits = integer_text(fraction + 10000).substr(1);
    while (digits.back() == u'0') digits.pop_back();
    text += u"." + digits;
  }
  return text;
}

}  // namespace ostrel::com::detail
