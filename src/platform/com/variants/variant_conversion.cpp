// The conversion rules of VARIANT values: which kinds a value may hold, how a reference is
// followed, and how each kind becomes another.
#include "variants/variant_conversion.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "text/number_text.h"
#include "variants/dates.h"

namespace ostrel::com::detail {

namespace {

// Lists the kinds that may stand alone in a VARIANT. VT_VARIANT is left out because is_valid_type
// admits it only behind a reference, and VT_DECIMAL is in although is_convertible_target refuses
// it.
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

// Makes a by-value view of what a reference points to. The copy is shallow: a string or interface
// pointer in `value` still belongs to the source, so it must not be cleared and must not outlive
// it. `value` is meaningful only when the result is true, since a kind refused by the switch
// leaves it partly filled.
bool dereference_at_depth(const VARIANT& source, VARIANT& value, int depth) {
  VARTYPE base = source.vt & VT_TYPEMASK;
  // The outermost reference has depth 0, so a chain of up to five is followed and a sixth fails.
  // This ends a VARIANT that refers to itself.
  if (!source.byref || depth > 4) return false;
  if (base == VT_VARIANT) {
    const VARIANT& inner = *source.pvarVal;
    if (inner.vt & VT_BYREF) return dereference_at_depth(inner, value, depth + 1);
    // The inner VARIANT is already by value, so it is taken whole with its own type.
    value = inner;
    return true;
  }
  // Clearing first leaves the unused bytes of the union zero when a narrow value is copied in.
  std::memset(&value, 0, sizeof value);
  value.vt = base;
  // The payload fields share storage, so only the width matters: a VT_R4 copied through lVal is
  // then read correctly as fltVal. Kinds without a width here, such as VT_DECIMAL, are refused.
  switch (base) {
    case VT_I1:
    case VT_UI1:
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
      std::memcpy(&value.byref, source.byref, sizeof(void*));
      break;
    default:
      return false;
  }
  return true;
}

// Any value that has a number, as that number.
HRESULT number_of(const VARIANT& v, Number& out) {
  // Every integer kind except VT_UI8 fits in int64_t and goes in as signed; only VT_UI8 needs the
  // unsigned form for values from 2^63 up. VT_NULL, VT_ERROR, VT_DECIMAL and objects have no
  // number here and give a type mismatch.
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
      // True counts as -1, the numeric value of VARIANT_TRUE, so it converts to -1 in a VT_I2 and
      // not to 1.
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
      // Currency is held as an integer count of ten-thousandths: 12500 becomes 1.25.
      out = real_number(static_cast<double>(v.cyVal.int64) / 10000.0);
      return S_OK;
    case VT_BSTR:
      // A null BSTR is a valid empty string, and SysStringLen gives 0 for it, so the parser sees
      // empty text and never a null pointer.
      return parse_number({v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)}, out);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// To an integer in [low, high]; a fraction rounds half to even, as the platform does.
HRESULT to_integer(const Number& n, int64_t low, uint64_t high, uint64_t& bits) {
  // `bits` receives the value in two's complement, so one 64-bit result serves signed and unsigned
  // targets alike; the caller narrows it. It is set only on success.
  switch (n.kind) {
    case Number::kSigned:
      // The upper limit is tested for positive values only, because a negative one cast to
      // uint64_t would look huge and be refused.
      if (n.i < low || (n.i > 0 && static_cast<uint64_t>(n.i) > high)) return DISP_E_OVERFLOW;
      bits = static_cast<uint64_t>(n.i);
      return S_OK;
    case Number::kUnsigned:
      if (n.u > high) return DISP_E_OVERFLOW;
      bits = n.u;
      return S_OK;
    case Number::kReal: {
      // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. Rounding comes before the
      // range test, so 255.4 still fits a VT_UI1 while 255.5 becomes 256 and overflows.
      double r = std::nearbyint(n.d);
      // 2^63 and 2^64 are exact doubles; comparing against them avoids inexact limits.
      if (!(r >= static_cast<double>(low)) || !(r < 18446744073709551616.0)) return DISP_E_OVERFLOW;
      // A negative value goes through int64_t first, because casting a negative double straight to
      // uint64_t is undefined.
      if (r < 0) {
        bits = static_cast<uint64_t>(static_cast<int64_t>(r));
        return S_OK;
      }
      // Values from 2^63 up do not fit int64_t and need the direct unsigned cast.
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

// Takes the limits from the type of the target field, so each case in convert_value only has to
// name the right member. For a VT_I2 target, -1 passes the limits -32768 and 32767, arrives as 64
// one bits and narrows back to -1. The field is left untouched on failure.
template <class T>
HRESULT integer_result(const Number& n, T& field) {
  uint64_t bits;
  HRESULT hr = to_integer(n, std::numeric_limits<T>::min(),
                          static_cast<uint64_t>(std::numeric_limits<T>::max()), bits);
  if (SUCCEEDED(hr)) field = static_cast<T>(bits);
  return hr;
}

// Has no case for VT_BSTR because convert_value copies strings itself before calling this.
// VT_EMPTY becomes empty text, while VT_NULL and VT_ERROR have no text and give a type mismatch.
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
      out = v.boolVal ? u"True" : u"False";
      return S_OK;
    case VT_DATE:
      // format_date relies on civil_from_date, which requires a date in range, so the test must
      // come first.
      if (!date_in_range(v.date)) return DISP_E_OVERFLOW;
      out = format_date(v.date);
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Folds only A to Z, and only in `text`: `word` must already be lower case or it can never match.
bool equals_ignoring_case(std::u16string_view text, std::u16string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
    if (c != word[i]) return false;
  }
  return true;
}

// The words true and false are recognised in text before it is tried as a number, since as numbers
// they would not be understood. Other sources are true when their number is not zero, so 0.25 is
// true although it would round to 0 as an integer.
HRESULT bool_of(const VARIANT& v, VARIANT_BOOL& out) {
  if (v.vt == VT_BSTR) {
    std::u16string_view text = trim_blanks({v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)});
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

HRESULT date_of(const VARIANT& v, DATE& out) {
  // Text is read only as a date and never as a day count, so "45000" is a type mismatch although
  // the number 45000 converts.
  if (v.vt == VT_BSTR) {
    auto parsed = parse_date({v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)});
    if (!parsed) return DISP_E_TYPEMISMATCH;
    out = *parsed;
    return S_OK;
  }
  Number n;
  HRESULT hr = number_of(v, n);
  if (FAILED(hr)) return hr;
  // A number is taken as a day count: 1.5 is noon on 31 December 1899, and VT_EMPTY, being 0, is
  // 30 December 1899.
  double d = to_double(n);
  if (!date_in_range(d)) return DISP_E_OVERFLOW;
  out = d;
  return S_OK;
}

HRESULT currency_of(const VARIANT& v, CY& out) {
  Number n;
  HRESULT hr = number_of(v, n);
  if (FAILED(hr)) return hr;
  // Whole numbers within these bounds are scaled exactly, without passing through a double. The
  // bound is 2^63 / 10000 rounded down, so the product cannot overflow.
  if (n.kind == Number::kSigned && n.i > -922337203685477 && n.i < 922337203685477) {
    out.int64 = n.i * 10000;
    return S_OK;
  }
  double units = std::nearbyint(to_double(n) * 10000.0);
  // The upper comparison is strict because 2^63 itself does not fit int64_t. NaN fails the test
  // and is reported as an overflow.
  if (!(units >= -9223372036854775808.0 && units < 9223372036854775808.0)) return DISP_E_OVERFLOW;
  out.int64 = static_cast<int64_t>(units);
  return S_OK;
}

// Converts a by-value, non-object source into `out` (which owns nothing yet).
HRESULT convert_value(const VARIANT& v, VARTYPE type, VARIANT& out) {
  // The type is set before the payload is known to be good, so `out` is not usable after a failure
  // until convert_at_depth clears it.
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
        // Copying by byte length keeps embedded nulls and an odd trailing byte, which a copy by
        // characters would lose. A null source has length 0 and comes out as an allocated empty
        // string.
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
      // An error code converts only to itself, and no other kind can become one.
      if (v.vt != VT_ERROR) return DISP_E_TYPEMISMATCH;
      out.scode = v.scode;
      return S_OK;
    default:
      break;
  }
  // The remaining targets are numeric, so the source is reduced to a Number once. A source without
  // one fails here, before the target type is examined.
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
      // A finite value beyond the float range, such as 1e39, overflows, while infinities and NaN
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

// `depth` counts the objects whose value property led here, so a cycle cannot run away.
HRESULT convert_at_depth(const VARIANT& source, USHORT flags, VARTYPE type, VARIANT& out,
                         int depth) {
  // Overwrites `out` without releasing anything, so it must own nothing and must not be the same
  // VARIANT as `source`. It also leaves VT_EMPTY behind on the early failures below.
  std::memset(&out, 0, sizeof out);
  // These targets ignore the source, so they must be handled before VT_NULL is refused: Null can
  // become Empty, but not a number or text.
  if (type == VT_EMPTY || type == VT_NULL) {
    out.vt = type;
    return S_OK;
  }
  if (source.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  // Object targets come before the value property is considered, so an object asked for as an
  // interface is passed on as itself. VT_EMPTY and a null pointer both give a null object.
  if (type == VT_UNKNOWN || type == VT_DISPATCH) {
    out.vt = type;
    if (source.vt == VT_EMPTY) return S_OK;
    if (source.vt != VT_UNKNOWN && source.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    if (!source.punkVal) return S_OK;
    // QueryInterface adds a reference that `out` then owns. punkVal and pdispVal share storage, so
    // one call fills either kind.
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
    HRESULT hr = source.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                                         &value, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    hr = convert_at_depth(value, flags, type, out, depth + 1);
    // The property's result belongs to this call. By now `out` holds its own string or plain
    // value, so releasing the result does not disturb it.
    VariantClear(&value);
    return hr;
  }
  if (source.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  HRESULT hr = convert_value(source, type, out);
  // Resets the type set by convert_value, so a failed conversion leaves VT_EMPTY, which can be
  // cleared harmlessly.
  if (FAILED(hr)) std::memset(&out, 0, sizeof out);
  return hr;
}

}  // namespace

// VT_VARIANT is accepted only with VT_BYREF, and VT_ARRAY only together with VT_BYREF; any other
// flag, or VT_ARRAY alone, is refused.
bool is_valid_type(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  VARTYPE flags = vt & ~VT_TYPEMASK;
  if (flags == VT_BYREF) return is_base_type(base) || base == VT_VARIANT;
  if (flags == (VT_BYREF | VT_ARRAY)) return is_base_type(base) || base == VT_VARIANT;
  if (flags != 0) return false;
  return is_base_type(base);
}

// The whole of `type` is compared, so one carrying VT_BYREF or VT_ARRAY matches no base kind and
// is refused.
bool is_convertible_target(VARTYPE type) {
  return type != VT_DECIMAL && is_base_type(type);
}

bool dereference(const VARIANT& source, VARIANT& value) {
  return dereference_at_depth(source, value, 0);
}

// Expects a by-value source: a type with VT_BYREF matches none of the source cases, so it has to
// go through dereference first. On success the caller owns what `out` holds.
HRESULT convert(const VARIANT& source, USHORT flags, VARTYPE type, VARIANT& out) {
  return convert_at_depth(source, flags, type, out, 0);
}

}  // namespace ostrel::com::detail
