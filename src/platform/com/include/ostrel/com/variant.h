// Variant: the owner of one VARIANT.
#pragma once

#include <cstdint>
#include <utility>

#include "ostrel/com/bstr.h"

namespace ostrel::com {

class OSTREL_COM_API Variant {
 public:
  Variant() { VariantInit(&v_); }  // Empty
  Variant(const Variant& other);   // VariantCopy; throws ComError on failure
  Variant(Variant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  // A copy of a VARIANT that someone else owns.
  static Variant copy_of(const VARIANT& v);
  // Takes ownership of a VARIANT (the source is left Empty).
  static Variant adopt(VARIANT& v) {
    Variant r;
    r.v_ = v;
    VariantInit(&v);
    return r;
  }
  Variant& operator=(const Variant& other) {
    Variant(other).swap(*this);
    return *this;
  }
  Variant& operator=(Variant&& other) noexcept {
    Variant(std::move(other)).swap(*this);
    return *this;
  }
  ~Variant() { VariantClear(&v_); }

  static Variant boolean(bool b);  // VT_BOOL, True is -1
  static Variant i4(int32_t n);    // VT_I4, a Long
  static Variant r8(double d);     // VT_R8, a Double
  static Variant date(DATE d);     // VT_DATE
  static Variant text(Bstr s);     // VT_BSTR, takes the string
  static Variant text(std::u16string_view s) { return text(Bstr(s)); }
  // A literal would otherwise match both overloads above.
  static Variant text(const char16_t* s) { return text(std::u16string_view(s ? s : u"")); }
  static Variant null();  // VT_NULL

  VARTYPE type() const { return v_.vt; }
  bool is_empty() const { return v_.vt == VT_EMPTY; }
  const VARIANT& raw() const { return v_; }
  VARIANT* put() {
    reset();
    return &v_;
  }
  // Hands the value to an out parameter; this owner is left Empty.
  void move_to(VARIANT* out) {
    *out = v_;
    VariantInit(&v_);
  }
  void reset() {
    VariantClear(&v_);
    VariantInit(&v_);
  }
  void swap(Variant& other) noexcept { std::swap(v_, other.v_); }

  // The standard conversion to another type; throws ComError with the runtime's status.
  Variant converted(VARTYPE type) const;
  // The standard conversion to text (a number becomes its text; Null fails).
  Bstr to_text() const;

 private:
  VARIANT v_;
};

}  // namespace ostrel::com
