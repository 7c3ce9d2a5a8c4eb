/*
 * Converts between a bag entry's value and a Variant, one function for each direction. Narrower
 * numbers are widened to Long or Double, so an Integer, Byte or Single comes back as the wider
 * kind after a round trip.
 */
#include "files/bag_values.h"

namespace ostrel::hostkit {

com::Variant variant_of(const BagValue& value) {
  if (auto* text = std::get_if<std::u16string>(&value)) return com::Variant::text(*text);
  if (auto* n = std::get_if<int32_t>(&value)) return com::Variant::i4(*n);
  return com::Variant::r8(std::get<double>(value));
}

std::optional<BagValue> bag_value_of(const com::Variant& value) {
  const VARIANT& v = value.raw();
  switch (v.vt) {
    case VT_BSTR:
      return com::Bstr::copy_of(v.bstrVal).str();
    case VT_I4:
      return v.lVal;
    case VT_I2:
      return static_cast<int32_t>(v.iVal);
    case VT_UI1:
      return static_cast<int32_t>(v.bVal);
    case VT_R8:
      return v.dblVal;
    case VT_R4:
      return static_cast<double>(v.fltVal);
    default:
      return std::nullopt;
  }
}

}  // namespace ostrel::hostkit
