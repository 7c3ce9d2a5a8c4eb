// VARIANT lifetime and the standard conversions between its kinds.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "dates.h"
#include "ostrel/com/error.h"
#include "ostrel/com/variant.h"

namespace {

using ostrel::com::Bstr;

// Takes a bare type code: a value that still carries VT_BYREF or VT_ARRAY matches no case and is
// refused. VT_VARIANT is absent because it is legal only behind a reference, which is_valid_type
// tests for itself.
bool is_base_type(VARTYPE base) {
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// What a VARIANT may legally hold. Arrays and records are refused as values: this runtime
// has no safe arrays or record infos, so it could neither free nor copy them.
bool is_valid_type(VARTYPE vt) {
  // Splits the code into type and flags, so VT_BYREF | VT_I4 is judged as VT_I4 plus one flag.
  VARTYPE base = vt & VT_TYPEMASK;
  VARTYPE flags = vt & ~VT_TYPEMASK;
  if (flags == VT_BYREF) return is_base_type(base) || base == VT_VARIANT;
  // An array behind a reference is accepted because the VARIANT only borrows the pointer:
  // VariantClear frees nothing for it and VariantCopy copies the pointer alone.
  if (flags == (VT_BYREF | VT_ARRAY)) return is_base_type(base) || base == VT_VARIANT;
  if (flags != 0) return false;
  return is_base_type(base);
}

// The value a by-reference VARIANT points at, as a by-value VARIANT that owns nothing. A chain
// of references to VARIANTs is followed a few steps only, so a cycle cannot run away.
bool dereference(const VARIANT& source, VARIANT& value, int depth = 0) {
  VARTYPE base = source.vt & VT_TYPEMASK;
  // Depth starts at 0, so five nested references are followed and the sixth is refused. A null
  // reference is refused before anything is read through it.
  if (!source.byref || depth > 4) return false;
  if (base == VT_VARIANT) {
    const VARIANT& inner = *source.pvarVal;
    if (inner.vt & VT_BYREF) return dereference(inner, value, depth + 1);
    // This is a bitwise copy: any string or object in it still belongs to `inner`, so the result
    // must not be passed to VariantClear.
    value = inner;
    return true;
  }
  // Clearing first matters because the copies below fill only 1 to 8 bytes of the union.
  std::memset(&value, 0, sizeof value);
  value.vt = base;
  switch (base) {
    case VT_I1:
    case VT_UI1:
      // Each group shares one width, and the union members overlap, so copying the raw bytes
      // serves the signed, unsigned and floating kinds alike without converting them.
      std::memcpy(&value.bVal, source.byref, 1);
      break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      std::memcpy(&value.iVal, source.byref, 2);
      break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      std::memcpy(&value.lVal, source.byref, 4);
      break;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
      std::memcpy(&value.llVal, source.byref, 8);
      break;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      // Copies the pointer without duplicating the string or calling AddRef, which is what makes
      // the result a borrowed one.
      std::memcpy(&value.byref, source.byref, sizeof(void*));
      break;
    default:
      // VT_DECIMAL, VT_EMPTY and VT_NULL behind a reference end here, and VariantChangeType
      // reports them as DISP_E_BADVARTYPE.
      return false;
  }
  return true;
}

// A number on its way between kinds: exact integers stay integers, everything else is a double.
struct Number {
  // `kind` tells which one of the three fields counts. The makers below leave the other two at
  // zero, and bool_of relies on that when it tests `i` and `u` together.
  enum Kind { kSigned, kUnsigned, kReal } kind;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
};

Number signed_number(int64_t v) {
  return {Number::kSigned, v, 0, 0};
}
Number unsigned_number(uint64_t v) {
  return {Number::kUnsigned, 0, v, 0};
}
Number real_number(double v) {
  return {Number::kReal, 0, 0, v};
}

bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The power of ten of a decimal number's leading digit, for a number that from_chars found
// out of range (so far beyond 1 in either direction that an estimate decides).
long decimal_magnitude(std::string_view number) {
  // For "1e400" the mantissa gives 0 and the exponent 400, so the result is 400; for "0.001e-400"
  // it is -3 - 400 = -403. Only the sign of the result matters to parse_number.
  size_t e = number.find_first_of("eE");
  std::string_view mantissa = number.substr(0, e);
  long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    // Once the exponent reaches 100000 further digits are ignored, so a very long exponent cannot
    // overflow the long.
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
      // Leading zeros are not counted: "0012.5" has two integer digits and therefore magnitude 1.
      if (!point && (nonzero || c != '0')) {
        nonzero = true;
        ++integer_digits;
      } else if (point && !nonzero) {
        // The first nonzero digit after the point settles the magnitude when the integer part is
        // zero, so the scan can stop.
        if (c != '0') {
          nonzero = true;
          break;
        }
        ++zeros_after_point;
      }
    }
  }
  // A zero mantissa stays zero whatever its exponent, so the answer must be far below 1 even for a
  // huge positive exponent.
  if (!nonzero) return -100000;  // zero itself
  long magnitude = integer_digits > 0 ? integer_digits - 1 : -(zeros_after_point + 1);
  return magnitude + exponent;
}

// Reads a number from text the same way in every locale: an optional sign, decimal digits with
// an optional '.' fraction and exponent, or "&H" and hexadecimal digits; blanks around it.
HRESULT parse_number(std::u16string_view text, Number& out) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  // from_chars reads char, so the text is narrowed first. A character beyond ASCII, such as a
  // full-width digit, is a type mismatch and is never truncated into a digit.
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7F) return DISP_E_TYPEMISMATCH;
    ascii.push_back(static_cast<char>(c));
  }
  // The size test keeps a bare "&H" out of this branch; it then fails below because '&' does not
  // start a number.
  if (ascii.size() > 2 && ascii[0] == '&' && (ascii[1] == 'H' || ascii[1] == 'h')) {
    uint64_t value;
    const char* end = ascii.data() + ascii.size();
    auto [ptr, ec] = std::from_chars(ascii.data() + 2, end, value, 16);
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (ec != std::errc() || ptr != end) return DISP_E_TYPEMISMATCH;
    // Hexadecimal is read as an unsigned magnitude, not as a bit pattern: "&HFFFF" is 65535, which
    // overflows VT_I2 instead of becoming -1.
    out = unsigned_number(value);
    return S_OK;
  }
  // from_chars accepts a leading '-' but not a '+', so the plus sign is skipped here.
  size_t start = (!ascii.empty() && ascii[0] == '+') ? 1 : 0;
  std::string_view body(ascii.data() + start, ascii.size() - start);
  if (body.empty() || body[0] == '+') return DISP_E_TYPEMISMATCH;
  size_t digits_at = body[0] == '-' ? 1 : 0;
  if (digits_at >= body.size() ||
      !((body[digits_at] >= '0' && body[digits_at] <= '9') || body[digits_at] == '.'))
    return DISP_E_TYPEMISMATCH;  // refuses "inf", "nan" and the like
  // The integer reading comes first to keep all 64 bits exact: 9007199254740993 would lose its
  // last digit as a double. Text such as "12.5" stops at the point, and a whole number too large
  // for int64_t reports a range error; both go on to the double.
  const char* end = body.data() + body.size();
  int64_t whole;
  auto [iptr, iec] = std::from_chars(body.data(), end, whole);
  if (iec == std::errc() && iptr == end) {
    out = signed_number(whole);
    return S_OK;
  }
  double real;
  auto [dptr, dec] = std::from_chars(body.data(), end, real);
  // Anything left over after the number, as in "12abc", makes the whole text a mismatch. The test
  // also holds for a range error, because from_chars still moves its pointer past the number then.
  if (dptr != end) return DISP_E_TYPEMISMATCH;
  if (dec == std::errc::result_out_of_range) {
    // Underflow reads as zero; only a magnitude too large is out of range.
    if (decimal_magnitude(body) > 0) return DISP_E_OVERFLOW;
    // from_chars leaves `real` unset on a range error, so the zero has to be stored here.
    real = 0;
  } else if (dec != std::errc()) {
    return DISP_E_TYPEMISMATCH;
  }
  // Some builds of the library report a magnitude too large as infinity instead of an error.
  if (!std::isfinite(real)) return DISP_E_OVERFLOW;
  out = real_number(real);
  return S_OK;
}

// Any value that has a number, as that number.
HRESULT number_of(const VARIANT& v, Number& out) {
  // Kinds without a number, among them VT_NULL, VT_ERROR, objects and decimals, fall to the
  // default. All unsigned kinds up to 32 bits fit in int64_t, so only VT_UI8 needs the unsigned
  // form.
  switch (v.vt) {
    case VT_EMPTY:
      out = signed_number(0);
      return S_OK;
    case VT_I1:
      out = signed_number(v.cVal);
      return S_OK;
    case VT_UI1:
      out = signed_number(v.bVal);
      return S_OK;
    case VT_I2:
      out = signed_number(v.iVal);
      return S_OK;
    case VT_UI2:
      out = signed_number(v.uiVal);
      return S_OK;
    case VT_I4:
      out = signed_number(v.lVal);
      return S_OK;
    case VT_INT:
      out = signed_number(v.intVal);
      return S_OK;
    case VT_UI4:
      out = signed_number(v.ulVal);
      return S_OK;
    case VT_UINT:
      out = signed_number(v.uintVal);
      return S_OK;
    case VT_I8:
      out = signed_number(v.llVal);
      return S_OK;
    case VT_UI8:
      out = unsigned_number(v.ullVal);
      return S_OK;
    case VT_BOOL:
      // True counts as -1, matching VARIANT_TRUE, so converting it to an unsigned kind overflows
      // in to_integer.
      out = signed_number(v.boolVal ? -1 : 0);
      return S_OK;
    case VT_R4:
      out = real_number(v.fltVal);
      return S_OK;
    case VT_R8:
      out = real_number(v.dblVal);
      return S_OK;
    case VT_DATE:
      out = real_number(v.date);
      return S_OK;
    case VT_CY:
      // A currency value is stored in ten-thousandths: 125000 units are 12.5.
      out = real_number(static_cast<double>(v.cyVal.int64) / 10000.0);
      return S_OK;
    case VT_BSTR:
      // A null BSTR is read as empty text, and empty text is a type mismatch, unlike VT_EMPTY,
      // which counts as 0.
      return parse_number({v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)}, out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// To an integer in [low, high]; a fraction rounds half to even, as the platform does.
HRESULT to_integer(const Number& n, int64_t low, uint64_t high, uint64_t& bits) {
  // `bits` receives the value in two's complement, and the caller narrows it to its own type. It
  // is written only on success. `low` is expected to be zero or negative, since the unsigned
  // branch does not compare against it.
  switch (n.kind) {
    case Number::kSigned:
      // The sign is tested before the cast, because a negative number turned into uint64_t would
      // look larger than any `high`.
      if (n.i < low || (n.i > 0 && static_cast<uint64_t>(n.i) > high)) return DISP_E_OVERFLOW;
      bits = static_cast<uint64_t>(n.i);
      return S_OK;
    case Number::kUnsigned:
      if (n.u > high) return DISP_E_OVERFLOW;
      bits = n.u;
      return S_OK;
    case Number::kReal: {
      // nearbyint follows the current rounding mode, by default ties to even: 2.5 gives 2 and 3.5
      // gives 4. The negated comparisons that follow also turn NaN into an overflow.
      double r = std::nearbyint(n.d);
      // 2^63 and 2^64 are exact doubles; comparing against them avoids inexact limits.
      if (!(r >= static_cast<double>(low)) || !(r < 18446744073709551616.0)) return DISP_E_OVERFLOW;
      // The check against `low` has already kept r at or above -2^63, so the cast to int64_t is
      // defined.
      if (r < 0) {
        bits = static_cast<uint64_t>(static_cast<int64_t>(r));
        return S_OK;
      }
      // Values from 2^63 up to 2^64 do not fit int64_t and must be cast to uint64_t directly.
      if (r >= 9223372036854775808.0) {
        uint64_t u = static_cast<uint64_t>(r);
        if (u > high) return DISP_E_OVERFLOW;
        bits = u;
        return S_OK;
      }
      int64_t i = static_cast<int64_t>(r);
      if (i > 0 && static_cast<uint64_t>(i) > high) return DISP_E_OVERFLOW;
      bits = static_cast<uint64_t>(i);
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// Integers beyond 2^53 may round here, so the callers that need exact integers handle them before
// coming this way.
double to_double(const Number& n) {
  switch (n.kind) {
    case Number::kSigned:
      return static_cast<double>(n.i);
    case Number::kUnsigned:
      return static_cast<double>(n.u);
    case Number::kReal:
      return n.d;
  }
  return 0;
}

// The limits come from the type of the destination field: 300 into an unsigned 8-bit field exceeds
// 255 and overflows, and the field keeps its old value. A value of -1 travels as 64 set bits and
// narrows back to -1.
template <class T>
HRESULT integer_result(const Number& n, T& field) {
  uint64_t bits;
  HRESULT hr = to_integer(n, std::numeric_limits<T>::min(),
                          static_cast<uint64_t>(std::numeric_limits<T>::max()), bits);
  if (SUCCEEDED(hr)) field = static_cast<T>(bits);
  return hr;
}

std::u16string widen(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// to_chars writes even the 8-bit kinds as numbers, so 65 becomes "65" and not "A".
template <class T>
std::u16string integer_text(T value) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return widen({buffer, result.ptr});
}

// The shortest text that reads back as the same number.
template <class T>
std::u16string real_text(T value) {
  // Handled apart so that the spelling is fixed here and does not come from to_chars.
  if (std::isnan(value)) return u"NaN";
  if (std::isinf(value)) return value < 0 ? u"-Infinity" : u"Infinity";
  char buffer[64];
  // T must stay the source's own type: the float 0.1 prints as "0.1", but widened to double first
  // it would print as "0.10000000149011612".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::u16string text = widen({buffer, result.ptr});
  for (char16_t& c : text)
    if (c == u'e') c = u'E';
  return text;
}

std::u16string currency_text(int64_t units) {
  // Exact: the whole part and up to four decimals, trailing zeros dropped.
  bool negative = units < 0;
  // Negating after the cast to unsigned also works for the smallest int64_t, whose magnitude has
  // no signed form.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  std::u16string text = (negative ? u"-" : u"") + integer_text(magnitude / 10000);
  uint64_t fraction = magnitude % 10000;
  if (fraction) {
    // Adding 10000 keeps the leading zeros, and substr drops the extra 1. For 10050 units the
    // fraction 50 becomes 10050, then "0050", then "005", and the text is "1.005".
    std::u16string digits = integer_text(fraction + 10000).substr(1);
    while (digits.back() == u'0') digits.pop_back();
    text += u"." + digits;
  }
  return text;
}

// VT_BSTR has no case because convert_value copies strings itself before calling this. VT_NULL,
// errors, objects and decimals have no text and are mismatches.
HRESULT text_of(const VARIANT& v, std::u16string& out) {
  switch (v.vt) {
    case VT_EMPTY:
      out.clear();
      return S_OK;
    case VT_I1:
      out = integer_text(v.cVal);
      return S_OK;
    case VT_UI1:
      out = integer_text(v.bVal);
      return S_OK;
    case VT_I2:
      out = integer_text(v.iVal);
      return S_OK;
    case VT_UI2:
      out = integer_text(v.uiVal);
      return S_OK;
    case VT_I4:
      out = integer_text(v.lVal);
      return S_OK;
    case VT_INT:
      out = integer_text(v.intVal);
      return S_OK;
    case VT_UI4:
      out = integer_text(v.ulVal);
      return S_OK;
    case VT_UINT:
      out = integer_text(v.uintVal);
      return S_OK;
    case VT_I8:
      out = integer_text(v.llVal);
      return S_OK;
    case VT_UI8:
      out = integer_text(v.ullVal);
      return S_OK;
    case VT_R4:
      out = real_text(v.fltVal);
      return S_OK;
    case VT_R8:
      out = real_text(v.dblVal);
      return S_OK;
    case VT_CY:
      out = currency_text(v.cyVal.int64);
      return S_OK;
    case VT_BOOL:
      // The words are the same in every locale, and bool_of reads them back.
      out = v.boolVal ? u"True" : u"False";
      return S_OK;
    case VT_DATE:
      // The range is checked before formatting, so format_date is not asked for a date outside it.
      if (!ostrel::com::detail::date_in_range(v.date)) return DISP_E_OVERFLOW;
      out = ostrel::com::detail::format_date(v.date);
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Only `text` is folded, and only its ASCII letters, so `word` must be given in lower case.
bool equals_ignoring_case(std::u16string_view text, std::u16string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
    if (c != word[i]) return false;
  }
  return true;
}

// Returns a view into the caller's buffer, valid only as long as that buffer is.
std::u16string_view trimmed(std::u16string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A string is tried as the words true and false first, ignoring case and surrounding blanks, and
// then as a number: " TRUE " and "2.5" are true, "0" is false, and "yes" is a mismatch.
HRESULT bool_of(const VARIANT& v, VARIANT_BOOL& out) {
  if (v.vt == VT_BSTR) {
    std::u16string_view text = trimmed({v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)});
    if (equals_ignoring_case(text, u"true")) {
      out = VARIANT_TRUE;
      return S_OK;
    }
    if (equals_ignoring_case(text, u"false")) {
      out = VARIANT_FALSE;
      return S_OK;
    }
  }
  Number n;
  HRESULT hr = number_of(v, n);
  if (FAILED(hr)) return hr;
  bool nonzero = n.kind == Number::kReal ? n.d != 0 : (n.i != 0 || n.u != 0);
  out = nonzero ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Text goes to the date parser alone and is not retried as a number. Other kinds are taken as a
// day number and must lie in the supported range.
HRESULT date_of(const VARIANT& v, DATE& out) {
  if (v.vt == VT_BSTR) {
    auto parsed =
        ostrel::com::detail::parse_date({v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)});
    if (!parsed) return DISP_E_TYPEMISMATCH;
    out = *parsed;
    return S_OK;
  }
  Number n;
  HRESULT hr = number_of(v, n);
  if (FAILED(hr)) return hr;
  double d = to_double(n);
  if (!ostrel::com::detail::date_in_range(d)) return DISP_E_OVERFLOW;
  out = d;
  return S_OK;
}

HRESULT currency_of(const VARIANT& v, CY& out) {
  Number n;
  HRESULT hr = number_of(v, n);
  if (FAILED(hr)) return hr;
  // Within these bounds the product with 10000 stays below 2^63, so whole numbers convert exactly
  // without passing through a double.
  if (n.kind == Number::kSigned && n.i > -922337203685477 && n.i < 922337203685477) {
    out.int64 = n.i * 10000;
    return S_OK;
  }
  // Fractions round to four decimals: 1.23456 becomes 12345.6, then 12346 units, which is 1.2346.
  // The range test is negated so that NaN fails it too.
  double units = std::nearbyint(to_double(n) * 10000.0);
  if (!(units >= -9223372036854775808.0 && units < 9223372036854775808.0)) return DISP_E_OVERFLOW;
  out.int64 = static_cast<int64_t>(units);
  return S_OK;
}

// Converts a by-value, non-object source into `out` (which owns nothing yet).
HRESULT convert_value(const VARIANT& v, VARTYPE type, VARIANT& out) {
  // The type is set before the conversion is known to succeed; convert wipes `out` again on
  // failure.
  out.vt = type;
  Number n;
  HRESULT hr;
  switch (type) {
    case VT_EMPTY:
      return S_OK;
    case VT_NULL:
      return S_OK;
    case VT_BSTR: {
      if (v.vt == VT_BSTR) {
        // Copying by byte length keeps embedded null characters and an odd trailing byte, which a
        // copy by character count would lose.
        out.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(v.bstrVal),
                                            SysStringByteLen(v.bstrVal));
        return out.bstrVal ? S_OK : E_OUTOFMEMORY;
      }
      std::u16string text;
      if (FAILED(hr = text_of(v, text))) return hr;
      out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      return out.bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    case VT_BOOL:
      return bool_of(v, out.boolVal);
    case VT_DATE:
      return date_of(v, out.date);
    case VT_CY:
      return currency_of(v, out.cyVal);
    case VT_ERROR:
      // An error code converts only to itself; it is not treated as a number in either direction.
      if (v.vt != VT_ERROR) return DISP_E_TYPEMISMATCH;
      out.scode = v.scode;
      return S_OK;
    default:
      break;
  }
  // The remaining targets are all numeric, so the source is reduced to a Number once and then
  // fitted to the field.
  if (FAILED(hr = number_of(v, n))) return hr;
  switch (type) {
    case VT_I1:
      return integer_result(n, out.cVal);
    case VT_UI1:
      return integer_result(n, out.bVal);
    case VT_I2:
      return integer_result(n, out.iVal);
    case VT_UI2:
      return integer_result(n, out.uiVal);
    case VT_I4:
      return integer_result(n, out.lVal);
    case VT_INT:
      return integer_result(n, out.intVal);
    case VT_UI4:
      return integer_result(n, out.ulVal);
    case VT_UINT:
      return integer_result(n, out.uintVal);
    case VT_I8:
      return integer_result(n, out.llVal);
    case VT_UI8:
      return integer_result(n, out.ullVal);
    case VT_R8:
      out.dblVal = to_double(n);
      return S_OK;
    case VT_R4: {
      double d = to_double(n);
      // Only a finite value too large for float, such as 1e39, is an overflow; infinities and NaN
      // pass through as they are.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        return DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(d);
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

// VT_DECIMAL can be held and copied but not converted to. Targets with a reference or array flag
// fail as well, because is_base_type knows only bare codes.
bool is_convertible_target(VARTYPE type) {
  return type != VT_DECIMAL && is_base_type(type);
}

// The full conversion: `source` is by value; objects give up their value property.
HRESULT convert(const VARIANT& source, USHORT flags, VARTYPE type, VARIANT& out, int depth) {
  // VariantChangeType passes an uninitialised VARIANT, so `out` is wiped before any path can
  // return.
  std::memset(&out, 0, sizeof out);
  // This comes before the test for a null source: every by-value source that gets here may become
  // VT_EMPTY or VT_NULL, while VT_NULL converts to nothing else.
  if (type == VT_EMPTY || type == VT_NULL) {
    out.vt = type;
    return S_OK;
  }
  if (source.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (type == VT_UNKNOWN || type == VT_DISPATCH) {
    out.vt = type;
    // An empty source, or an object source with a null pointer, gives a null pointer of the
    // requested kind and counts as success.
    if (source.vt == VT_EMPTY) return S_OK;
    if (source.vt != VT_UNKNOWN && source.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    if (!source.punkVal) return S_OK;
    // QueryInterface stores a new reference in `out`, so the result owns its object independently
    // of the source.
    HRESULT hr = source.punkVal->QueryInterface(type == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch,
                                                reinterpret_cast<void**>(&out.punkVal));
    if (FAILED(hr)) {
      out.vt = VT_EMPTY;
      out.punkVal = nullptr;
      return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
    }
    return S_OK;
  }
  if (source.vt == VT_DISPATCH) {
    // An object stands for its value property, unless the caller asked otherwise.
    if ((flags & VARIANT_NOVALUEPROP) || !source.pdispVal || depth > 4) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT value;
    VariantInit(&value);
    // `value` receives whatever the property returns, and this function then owns it.
    HRESULT hr = source.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                         &value, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    // The property may itself yield an object, so the conversion recurses. The depth limit ends it
    // for an object whose value property leads back to itself.
    hr = convert(value, flags, type, out, depth + 1);
    // Needed on success and failure alike. `out` is unaffected, since it holds its own copy of a
    // string or its own reference.
    VariantClear(&value);
    return hr;
  }
  // A plain IUnknown has no Invoke through which to ask for a value property.
  if (source.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  HRESULT hr = convert_value(source, type, out);
  if (FAILED(hr)) std::memset(&out, 0, sizeof out);
  return hr;
}

}  // namespace

extern "C" {

// Zeroed memory is a valid VT_EMPTY. Old contents are not released, so this is for fresh storage;
// a VARIANT that may own something needs VariantClear.
void VariantInit(VARIANTARG* value) {
  if (value) std::memset(value, 0, sizeof *value);
}

HRESULT VariantClear(VARIANTARG* value) {
  if (!value) return E_INVALIDARG;
  // An unknown type is refused and left untouched, because nothing tells what its payload owns.
  if (!is_valid_type(value->vt)) return DISP_E_BADVARTYPE;
  // The switch uses the full code with its flags, so a reference to a string or object matches no
  // case and its target is not released.
  switch (value->vt) {
    case VT_BSTR:
      SysFreeString(value->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (value->punkVal) value->punkVal->Release();
      break;
    default:
      break;
  }
  // Resetting the type and payload makes a second clear harmless.
  value->vt = VT_EMPTY;
  value->llVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) {
  if (!destination || !source) return E_INVALIDARG;
  if (destination == source) return S_OK;
  if (!is_valid_type(source->vt)) return DISP_E_BADVARTYPE;
  // Starts as a bitwise copy, which is already complete for numbers and for references; a
  // reference is copied as a reference, not followed.
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal) {
    // The string is duplicated before the destination is cleared, so running out of memory leaves
    // the destination as it was.
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                         SysStringByteLen(source->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  }
  HRESULT hr = VariantClear(destination);
  if (FAILED(hr)) {
    // Only the new string has to be undone here, because the object reference is not taken until
    // the clear has succeeded.
    if (copy.vt == VT_BSTR) SysFreeString(copy.bstrVal);
    return hr;
  }
  if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal) copy.punkVal->AddRef();
  *destination = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags,
                          VARTYPE type) {
  if (!destination || !source) return E_INVALIDARG;
  if (!is_valid_type(source->vt)) return DISP_E_BADVARTYPE;
  if (!is_convertible_target(type)) return DISP_E_BADVARTYPE;
  // `value` borrows from the source and is deliberately never cleared.
  VARIANT value = *source;
  if (source->vt & VT_BYREF) {
    if (source->vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
    if (!dereference(*source, value)) return DISP_E_BADVARTYPE;
  }
  // Tested after dereferencing, so that a decimal inside a referenced VARIANT is caught too.
  if (value.vt == VT_DECIMAL) return DISP_E_TYPEMISMATCH;
  // The result is built aside first, so converting a VARIANT into itself works and a failed
  // conversion leaves the destination as it was.
  VARIANT result;
  HRESULT hr = convert(value, flags, type, result, 0);
  if (FAILED(hr)) return hr;
  hr = VariantClear(destination);
  if (FAILED(hr)) {
    // The finished result may own a string or an object and has to be released if the destination
    // cannot take it.
    VariantClear(&result);
    return hr;
  }
  *destination = result;
  return S_OK;
}

}  // extern "C"

namespace ostrel::com {

namespace {
// Bridges the C functions' status codes to the exceptions that the Variant class reports with.
[[noreturn]] void throw_status(HRESULT hr) {
  throw ComError(hr, describe_status(hr));
}
}  // namespace

// VariantCopy clears its destination first, so `v_` must be a valid empty VARIANT before the call.
Variant::Variant(const Variant& other) {
  VariantInit(&v_);
  HRESULT hr = VariantCopy(&v_, &other.v_);
  if (FAILED(hr)) throw_status(hr);
}

// Takes a deep copy, so `v` stays with the caller, who still has to clear it.
Variant Variant::copy_of(const VARIANT& v) {
  Variant r;
  HRESULT hr = VariantCopy(&r.v_, &v);
  if (FAILED(hr)) throw_status(hr);
  return r;
}

Variant Variant::boolean(bool b) {
  Variant r;
  r.v_.vt = VT_BOOL;
  // VARIANT_TRUE is -1, so storing the bool directly would give 1 instead.
  r.v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}

Variant Variant::i4(int32_t n) {
  Variant r;
  r.v_.vt = VT_I4;
  r.v_.lVal = n;
  return r;
}

Variant Variant::r8(double d) {
  Variant r;
  r.v_.vt = VT_R8;
  r.v_.dblVal = d;
  return r;
}

Variant Variant::date(DATE d) {
  Variant r;
  r.v_.vt = VT_DATE;
  r.v_.date = d;
  return r;
}

// Takes over the string: detach leaves `s` without it, so it has a single owner.
Variant Variant::text(Bstr s) {
  Variant r;
  // A null BSTR is the empty text; a String value always holds a real one.
  if (!s.get()) s = Bstr(std::u16string_view());
  r.v_.vt = VT_BSTR;
  r.v_.bstrVal = s.detach();
  return r;
}

Variant Variant::null() {
  Variant r;
  r.v_.vt = VT_NULL;
  return r;
}

// Throws ComError when the conversion fails; this object is unchanged either way.
Variant Variant::converted(VARTYPE type) const {
  Variant r;
  HRESULT hr = VariantChangeType(&r.v_, &v_, 0, type);
  if (FAILED(hr)) throw_status(hr);
  return r;
}

// A string is copied directly, without a conversion; any other kind is converted first and throws
// if it has no text.
Bstr Variant::to_text() const {
  if (v_.vt == VT_BSTR) return Bstr::copy_of(v_.bstrVal);
  Variant text = converted(VT_BSTR);
  // The exchange leaves a null pointer behind in `text`, so the string is not freed twice when
  // `text` is destroyed.
  return Bstr::adopt(std::exchange(text.v_.bstrVal, nullptr));
}

}  // namespace ostrel::com
