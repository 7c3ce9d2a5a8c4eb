// The variant API: VARIANT lifetime, copy and change of kind, and the Variant owner over it.
#include <cstring>
#include <utility>

#include "ostrel/com/error.h"
#include "ostrel/com/variant.h"
#include "variants/variant_conversion.h"

using ostrel::com::detail::convert;
using ostrel::com::detail::dereference;
using ostrel::com::detail::is_convertible_target;
using ostrel::com::detail::is_valid_type;

extern "C" {

void VariantInit(VARIANTARG* value) {
  if (value) std::memset(value, 0, sizeof *value);
}

HRESULT VariantClear(VARIANTARG* value) {
  if (!value) return E_INVALIDARG;
  if (!is_valid_type(value->vt)) return DISP_E_BADVARTYPE;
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
  value->vt = VT_EMPTY;
  value->llVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source) {
  if (!destination || !source) return E_INVALIDARG;
  if (destination == source) return S_OK;
  if (!is_valid_type(source->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy = *source;
  if (source->vt == VT_BSTR && source->bstrVal) {
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(source->bstrVal),
                                         SysStringByteLen(source->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  }
  HRESULT hr = VariantClear(destination);
  if (FAILED(hr)) {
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
  VARIANT value = *source;
  if (source->vt & VT_BYREF) {
    if (source->vt & VT_ARRAY) return DISP_E_TYPEMISMATCH;
    if (!dereference(*source, value)) return DISP_E_BADVARTYPE;
  }
  if (value.vt == VT_DECIMAL) return DISP_E_TYPEMISMATCH;
  // The result is built aside first, so converting a VARIANT into itself works and a failed
  // conversion leaves the destination as it was.
  VARIANT result;
  HRESULT hr = convert(value, flags, type, result);
  if (FAILED(hr)) return hr;
  hr = VariantClear(destination);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *destination = result;
  return S_OK;
}

}  // extern "C"

namespace ostrel::com {

namespace {
[[noreturn]] void throw_status(HRESULT hr) {
  throw ComError(hr, std::u16string(describe_status(hr)));
}
}  // namespace

Variant::Variant(const Variant& other) {
  VariantInit(&v_);
  HRESULT hr = VariantCopy(&v_, &other.v_);
  if (FAILED(hr)) throw_status(hr);
}

Variant Variant::copy_of(const VARIANT& v) {
  Variant r;
  HRESULT hr = VariantCopy(&r.v_, &v);
  if (FAILED(hr)) throw_status(hr);
  return r;
}

Variant Variant::boolean(bool b) {
  Variant r;
  r.v_.vt = VT_BOOL;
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

Variant Variant::converted(VARTYPE type) const {
  Variant r;
  HRESULT hr = VariantChangeType(&r.v_, &v_, 0, type);
  if (FAILED(hr)) throw_status(hr);
  return r;
}

Bstr Variant::to_text() const {
  if (v_.vt == VT_BSTR) return Bstr::copy_of(v_.bstrVal);
  Variant text = converted(VT_BSTR);
  return Bstr::adopt(std::exchange(text.v_.bstrVal, nullptr));
}

}  // namespace ostrel::com
