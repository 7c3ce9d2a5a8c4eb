/*
 * Exercises the VARIANT functions and the Variant wrapper around them: who owns the contents, how
 * numbers, dates, booleans and text turn into one another, and which status a refused conversion
 * gives. Larger sets of conversions are tables run through one loop, so a new case is usually one
 * more row. A raw VARIANT from make() serves where a test sets the tag or a field by hand, and
 * such a value has no destructor to release what it holds. Counted makes ownership of objects
 * visible as a number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "expect_failure.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/variant.h"

using ostrel::com::Bstr;
using ostrel::com::ComError;
using ostrel::com::Variant;

namespace {

// A counted object that tells how often it was referenced and whether it died.
struct Counted : IDispatch {
  // Starts at 1 for the test itself, so a count back at 1 means each reference taken since was
  // returned. Release only counts down and deletes nothing, which lets the object live on the
  // stack.
  ULONG references = 1;
  VARIANT value{};  // what its value property returns
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *object = this;
      // The pointer handed out carries its own reference, which the caller has to release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    // Answers only a read of the default property, the one a conversion asks for. The flag is
    // tested as a bit because callers may combine it with others.
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    // The caller receives a copy of its own, so value stays intact for the next read.
    return VariantCopy(result, &value);
  }
};

// Sets the tag alone. The caller fills the matching field before anything reads it.
VARIANT make(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

std::u16string text_of(const Variant& v) {
  return v.to_text().str();
}

TEST(Variants, ClearRefusesAnInvalidTypeAndFreesNothing) {
  BSTR text = SysAllocString(u"kept");
  // The string types with VT_VECTOR and VT_ARRAY still have VT_BSTR in their low bits, so a clear
  // that masked the flags away would free the string.
  for (VARTYPE bad : {VARTYPE(0x0F), VARTYPE(0x7FFF), VARTYPE(VT_BSTR | VT_VECTOR),
                      VARTYPE(VT_ARRAY | VT_BSTR), VARTYPE(0xCDCD)}) {
    VARIANT v = make(bad);
    // One string serves all rounds: had any of them freed it, the read after the loop would touch
    // dead memory.
    v.bstrVal = text;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << bad;
    EXPECT_EQ(v.vt, bad);
    EXPECT_EQ(v.bstrVal, text);
  }
  EXPECT_EQ(std::u16string_view(text, SysStringLen(text)), u"kept");  // still alive
  SysFreeString(text);
}

TEST(Variants, ClearAndCopyOwnTheirContents) {
  Counted object;
  VARIANT v = make(VT_DISPATCH);
  v.pdispVal = &object;
  // Storing the pointer by hand counts nothing, so the reference that VariantClear(&v) will give
  // back is added here.
  object.AddRef();
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
  // One for the test, one for v and one for the copy.
  EXPECT_EQ(object.references, 3u);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(object.references, 1u);

  const char16_t with_nuls[] = {u'x', 0, u'y'};
  // The explicit length keeps all three characters; a read up to the first NUL would stop after
  // one.
  Variant text = Variant::text(std::u16string_view(with_nuls, 3));
  Variant duplicate = text;
  // Two owners need two strings, or the same one would be freed twice.
  EXPECT_NE(duplicate.raw().bstrVal, text.raw().bstrVal);
  EXPECT_EQ(SysStringLen(duplicate.raw().bstrVal), 3u);
  EXPECT_EQ(text_of(duplicate), std::u16string(with_nuls, 3));
  // Converting text to text keeps the NULs as well.
  EXPECT_EQ(SysStringLen(duplicate.converted(VT_BSTR).raw().bstrVal), 3u);

  VARIANT bad = make(0x7FFF);
  VARIANT target = make(VT_I4);
  // The source has to be checked before the target is cleared, otherwise the target would lose its
  // type on failure.
  EXPECT_EQ(VariantCopy(&target, &bad), DISP_E_BADVARTYPE);
  EXPECT_EQ(target.vt, VT_I4);
}

TEST(Variants, NumbersBecomeText) {
  struct Case {
    Variant value;
    std::u16string text;
  };
  VARIANT i2 = make(VT_I2);
  i2.iVal = -32768;
  VARIANT ui8 = make(VT_UI8);
  ui8.ullVal = 18446744073709551615ull;
  // Widened to double, 0.1f is about 0.10000000149, so the expected "0.1" needs formatting at
  // float precision.
  VARIANT r4 = make(VT_R4);
  r4.fltVal = 0.1f;
  VARIANT cy = make(VT_CY);
  // Currency counts ten-thousandths: -12345678 / 10000 is -1234.5678.
  cy.cyVal.int64 = -12345678;
  // Dates count days from 1899-12-30 with the time as the fraction. In 46378.0695486111 the
  // fraction is 6008.999999 seconds, which must round to 6009, or 01:40:09. For -1.25 the day is
  // one before the base and the fraction counts forward as 0.25, giving 06:00. A zero time, or day
  // zero with a time, leaves that part out of the text.
  const Case cases[] = {
      {Variant(), u""},
      {Variant::copy_of(i2), u"-32768"},
      {Variant::i4(2147483647), u"2147483647"},
      {Variant::copy_of(ui8), u"18446744073709551615"},
      {Variant::r8(0.1), u"0.1"},
      {Variant::r8(1.0 / 3), u"0.3333333333333333"},
      {Variant::r8(-2.5), u"-2.5"},
      {Variant::r8(1e21), u"1E+21"},
      {Variant::r8(12345), u"12345"},
      {Variant::copy_of(r4), u"0.1"},
      {Variant::copy_of(cy), u"-1234.5678"},
      {Variant::boolean(true), u"True"},
      {Variant::boolean(false), u"False"},
      {Variant::date(46378.0695486111), u"2026-12-22 01:40:09"},
      {Variant::date(46378), u"2026-12-22"},
      {Variant::date(0.5), u"12:00:00"},
      {Variant::date(-1.25), u"1899-12-29 06:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.value), c.text) << int(c.value.type());
}

TEST(Variants, TextBecomesNumbers) {
  struct Case {
    std::u16string text;
    VARTYPE type;
    HRESULT status;
    double value;
  };
  // Range is judged on the whole value, not on the exponent: 0.00000000001e310 is 1e299 and fits,
  // while 200e306 is 2e308 and does not. Too small a number becomes zero with S_OK.
  const Case cases[] = {
      {u"  42 ", VT_I4, S_OK, 42},
      {u"+7", VT_I2, S_OK, 7},
      {u"-32768", VT_I2, S_OK, -32768},
      {u"32768", VT_I2, DISP_E_OVERFLOW, 0},
      {u"2.5", VT_I4, S_OK, 2},  // half to even
      {u"3.5", VT_I4, S_OK, 4},
      {u"1e3", VT_I4, S_OK, 1000},
      {u"&HFF", VT_UI1, S_OK, 255},
      {u"-1", VT_UI4, DISP_E_OVERFLOW, 0},
      {u"256", VT_UI1, DISP_E_OVERFLOW, 0},
      {u"9223372036854775807", VT_I8, S_OK, 9223372036854775807.0},
      {u"18446744073709551615", VT_UI8, S_OK, 18446744073709551615.0},
      {u"1e999", VT_R8, DISP_E_OVERFLOW, 0},
      {u"-0.0001e-999", VT_R8, S_OK, 0},
      {u"0.00000000001e310", VT_R8, S_OK, 1e299},
      {u"200e306", VT_R8, DISP_E_OVERFLOW, 0},
      {u"0.1", VT_R8, S_OK, 0.1},
      {u"-.5", VT_R8, S_OK, -0.5},
      {u"1e39", VT_R4, DISP_E_OVERFLOW, 0},
      {u"", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"12abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"1,000", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"inf", VT_R8, DISP_E_TYPEMISMATCH, 0},
      {u"nan", VT_R8, DISP_E_TYPEMISMATCH, 0},
      {u"++1", VT_I4, DISP_E_TYPEMISMATCH, 0},
      {u"٣", VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    Variant source = Variant::text(c.text);
    Variant r8;
    // Needs no VariantClear, since each target type in the table is a number and owns nothing.
    VARIANT out;
    VariantInit(&out);
    HRESULT hr = VariantChangeType(&out, &source.raw(), 0, c.type);
    EXPECT_EQ(hr, c.status) << std::string(c.text.begin(), c.text.end());
    if (hr != S_OK) {
      EXPECT_EQ(out.vt, VT_EMPTY);
      continue;
    }
    EXPECT_EQ(out.vt, c.type);
    // Bringing the result to double lets one column check all target types. The largest VT_I8
    // value is thus compared as 2^63, its nearest double.
    ASSERT_EQ(VariantChangeType(r8.put(), &out, 0, VT_R8), S_OK);
    EXPECT_EQ(r8.raw().dblVal, c.value) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(Variants, ConversionsBetweenKinds) {
  EXPECT_EQ(Variant().converted(VT_I4).raw().lVal, 0);
  EXPECT_EQ(Variant().converted(VT_BOOL).raw().boolVal, VARIANT_FALSE);
  Variant empty_text = Variant().converted(VT_BSTR);
  // Empty becomes an allocated string of length zero, not a null pointer.
  EXPECT_NE(empty_text.raw().bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(empty_text.raw().bstrVal), 0u);
  // VARIANT_TRUE is -1, and the number keeps that value.
  EXPECT_EQ(Variant::boolean(true).converted(VT_I4).raw().lVal, -1);
  EXPECT_EQ(Variant::i4(5).converted(VT_BOOL).raw().boolVal, VARIANT_TRUE);
  // Text gives a boolean by word, ignoring case and outer spaces, or by number, as "0" shows
  // below.
  EXPECT_EQ(Variant::text(u" true ").converted(VT_BOOL).raw().boolVal, VARIANT_TRUE);
  EXPECT_EQ(Variant::text(u"FALSE").converted(VT_BOOL).raw().boolVal, VARIANT_FALSE);
  EXPECT_EQ(Variant::text(u"0").converted(VT_BOOL).raw().boolVal, VARIANT_FALSE);
  EXPECT_EQ(Variant::r8(1.5).converted(VT_DATE).raw().date, 1.5);
  EXPECT_EQ(Variant::text(u"2026-12-22 01:40:09").converted(VT_DATE).to_text().str(),
            u"2026-12-22 01:40:09");
  EXPECT_EQ(Variant::text(u"1899/12/30").converted(VT_DATE).raw().date, 0.0);
}

TEST(Variants, FailingConversions) {
  struct Case {
    Variant value;
    VARTYPE type;
    HRESULT status;
  };
  // 2147483647.5 lies halfway and rounds to the even 2147483648, one past the VT_I4 limit.
  // VT_UNKNOWN is a valid type that a number cannot become, hence a mismatch, whereas a
  // by-reference or unknown target is a bad type.
  const Case cases[] = {
      {Variant::null(), VT_BSTR, DISP_E_TYPEMISMATCH},
      {Variant::null(), VT_I4, DISP_E_TYPEMISMATCH},
      {Variant::null(), VT_BOOL, DISP_E_TYPEMISMATCH},
      {Variant::text(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH},
      {Variant::text(u"2026-02-30"), VT_DATE, DISP_E_TYPEMISMATCH},
      {Variant::text(u"12"), VT_DATE, DISP_E_TYPEMISMATCH},
      {Variant::r8(1e10), VT_DATE, DISP_E_OVERFLOW},
      {Variant::r8(NAN), VT_I4, DISP_E_OVERFLOW},
      {Variant::r8(2147483647.5), VT_I4, DISP_E_OVERFLOW},
      {Variant::i4(1), VT_UNKNOWN, DISP_E_TYPEMISMATCH},
      {Variant::i4(1), VARTYPE(VT_I4 | VT_BYREF), DISP_E_BADVARTYPE},
      {Variant::i4(1), VARTYPE(0x7FF), DISP_E_BADVARTYPE},
  };
  for (const Case& c : cases) {
    VARIANT out = make(VT_I2);
    // A recognisable value, so that a write made before the failure would show.
    out.iVal = 77;
    EXPECT_EQ(VariantChangeType(&out, &c.value.raw(), 0, c.type), c.status) << c.type;
    // A failed conversion leaves the destination as it was.
    EXPECT_EQ(out.vt, VT_I2);
    EXPECT_EQ(out.iVal, 77);
  }
  Variant null = Variant::null();
  // Null has no text, number or boolean form, yet these two targets accept it.
  EXPECT_EQ(null.converted(VT_NULL).type(), VT_NULL);
  EXPECT_EQ(null.converted(VT_EMPTY).type(), VT_EMPTY);
  EXPECT_TRUE(
      ostrel::testing::fails_with([&] { null.to_text(); }, DISP_E_TYPEMISMATCH, u"Type mismatch"));
}

TEST(Variants, InPlaceAndByReference) {
  VARIANT v = make(VT_R8);
  v.dblVal = 12.25;
  // Source and destination are the same variable, so the result must be complete before the old
  // contents are cleared.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)), u"12.25");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 12);

  LONG number = 99;
  VARIANT ref = make(VT_I4 | VT_BYREF);
  ref.plVal = &number;
  Variant text;
  ASSERT_EQ(VariantChangeType(text.put(), &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(text.to_text().str(), u"99");
  ASSERT_EQ(VariantClear(&ref), S_OK);  // owns nothing
  EXPECT_EQ(number, 99);

  Variant inner = Variant::text(u"7");
  VARIANT to_variant = make(VT_VARIANT | VT_BYREF);
  // The cast is needed only because pvarVal is not const; the conversion reads inner through it.
  to_variant.pvarVal = const_cast<VARIANT*>(&inner.raw());
  Variant seven;
  ASSERT_EQ(VariantChangeType(seven.put(), &to_variant, 0, VT_I2), S_OK);
  EXPECT_EQ(seven.raw().iVal, 7);
  // A reference that leads back to itself is refused, not followed for ever.
  VARIANT cycle = make(VT_VARIANT | VT_BYREF);
  cycle.pvarVal = &cycle;
  EXPECT_EQ(VariantChangeType(seven.put(), &cycle, 0, VT_I2), DISP_E_BADVARTYPE);
}

TEST(Variants, ObjectsConvertThroughTheirValue) {
  Counted object;
  object.value = make(VT_I4);
  object.value.lVal = 31;
  VARIANT v = make(VT_DISPATCH);
  // Borrowed without AddRef, so v must not be cleared: that would give back the test's own
  // reference.
  v.pdispVal = &object;
  Variant out;
  ASSERT_EQ(VariantChangeType(out.put(), &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(out.to_text().str(), u"31");
  // The flag forbids asking for the value property, and without it the object has no text form.
  EXPECT_EQ(VariantChangeType(out.put(), &v, VARIANT_NOVALUEPROP, VT_BSTR), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(VariantChangeType(out.put(), &v, 0, VT_UNKNOWN), S_OK);
  // Here the object itself is handed over instead of its value, so out holds the second reference.
  EXPECT_EQ(object.references, 2u);
  out.reset();
  EXPECT_EQ(object.references, 1u);
}

}  // namespace
