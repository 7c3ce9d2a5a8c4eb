// Dispatch from type information over the sample object: optional parameters and defaults,
// named arguments, coercion to the declared types, by-reference arguments written back,
// interface results, the default member and the enumerator, and a status for every misfit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ostrel/com/bstr.h"
#include "ostrel/com/enumerator.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/variant.h"
#include "sample_object.h"

namespace ostrel::testing {
namespace {

using com::Bstr;
using com::ComPtr;
using com::Variant;

// An argument given by name: `id` is the parameter's zero-based position, or DISPID_PROPERTYPUT
// for the value of a put.
struct Named {
  DISPID id;
  Variant value;
};

// What one Invoke left behind. The starting values are ones a call can be told apart from: E_FAIL
// is replaced by the returned status, and an `arg_error` still at 99 means that Invoke named no
// argument.
struct Call {
  HRESULT status = E_FAIL;
  Variant result;
  UINT arg_error = 99;
  HRESULT scode = S_OK;
  std::u16string description;
};

class TypeLibraryDispatch : public ::testing::Test {
 protected:
  // Invokes with `positional` in the caller's order and `named` after them, as rgvarg holds
  // them: named first, then the positional ones last first.
  Call invoke(IDispatch& object, DISPID id, WORD flags, std::vector<Variant> positional,
              std::vector<Named> named = {}) {
    // These are plain copies of the VARIANT structures. The Variants in `positional` and `named`
    // keep ownership and outlive the call, so nothing here is cleared.
    std::vector<VARIANT> args;
    std::vector<DISPID> names;
    for (const Named& n : named) {
      args.push_back(n.value.raw());
      names.push_back(n.id);
    }
    // For positional (a, 2) and one named t, rgvarg becomes t, 2, a. An argument index that Invoke
    // reports counts in this order, so the first positional argument has the highest index.
    for (auto it = positional.rbegin(); it != positional.rend(); ++it) args.push_back(it->raw());
    DISPPARAMS params{args.data(), names.data(), static_cast<UINT>(args.size()),
                      static_cast<UINT>(names.size())};
    Call call;
    EXCEPINFO info{};
    call.status =
        object.Invoke(id, IID_NULL, 0, flags, &params, call.result.put(), &info, &call.arg_error);
    call.scode = info.scode;
    // The caller of Invoke owns the three strings of EXCEPINFO. The description passes to a Bstr
    // that frees it, the other two are freed directly; `info` began zeroed, so strings that were
    // not set are null and freeing them does nothing.
    if (info.bstrDescription) call.description = Bstr::adopt(info.bstrDescription).str();
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    return call;
  }
  Call method(DISPID id, std::vector<Variant> positional, std::vector<Named> named = {}) {
    return invoke(*object, id, DISPATCH_METHOD, std::move(positional), std::move(named));
  }
  // Looks up a member name followed by names of its parameters, and returns the identifier at
  // `which`: 0 for the member, 1 for the first parameter named. The names are taken by value
  // because LPOLESTR needs writable text.
  DISPID id_of(std::vector<std::u16string> names, size_t which) {
    std::vector<LPOLESTR> raw;
    for (auto& n : names) raw.push_back(n.data());
    std::vector<DISPID> ids(names.size());
    EXPECT_EQ(
        object->GetIDsOfNames(IID_NULL, raw.data(), static_cast<UINT>(raw.size()), 0, ids.data()),
        S_OK);
    return ids[which];
  }
  std::u16string text_of(const Variant& v) { return v.to_text().str(); }

  sample::SampleLibrary lib;
  ComPtr<sample::ISample> object =
      lib.create({Variant::text(u"a"), Variant::text(u"b"), Variant::i4(3)});
};

// A 64-bit integer argument, built by hand as a VT_I8 VARIANT that the returned Variant then owns.
Variant i8(int64_t n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I8;
  v.llVal = n;
  return Variant::adopt(v);
}

// The automation convention for an argument skipped in its place: an error VARIANT holding
// DISP_E_PARAMNOTFOUND. It lets a caller give a third argument without giving the second.
Variant left_out() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return Variant::adopt(v);
}

TEST_F(TypeLibraryDispatch, LeftOutOptionalParametersTakeTheirDefaultsAndNamesFillAnyOfThem) {
  const DISPID tag = id_of({u"open", u"TAG"}, 1);
  const DISPID mode = id_of({u"Open", u"mode"}, 1);
  // Parameters are numbered from 0 in declaration order, so Name, Mode, Create and Tag are 0 to 3.
  EXPECT_EQ(tag, 3);
  struct Case {
    const char* what;
    std::vector<Variant> positional;
    std::vector<Named> named;
    std::u16string received;
  };
  // Each `received` text shows what the member got after defaults and coercion. In the case with
  // all named, the identifiers come as 3, 0, 1, yet the values land as Name n, Mode 8 and Tag t,
  // while Create takes its default False.
  const Case cases[] = {
      {"all left out", {Variant::text(u"a")}, {}, u"Open(a, 1, False, none)"},
      {"some given", {Variant::text(u"a"), Variant::i4(2)}, {}, u"Open(a, 2, False, none)"},
      {"one left out in its place",
       {Variant::text(u"a"), left_out(), Variant::boolean(true)},
       {},
       u"Open(a, 1, True, none)"},
      {"a later one named",
       {Variant::text(u"a")},
       {{tag, Variant::text(u"t")}},
       u"Open(a, 1, False, t)"},
      {"all named, out of order",
       {},
       {{tag, Variant::text(u"t")}, {0, Variant::text(u"n")}, {mode, Variant::i4(8)}},
       u"Open(n, 8, False, t)"},
      {"coerced from text",
       {Variant::text(u"a"), Variant::text(u"2")},
       {},
       u"Open(a, 2, False, none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Named> named;
    for (const Named& n : c.named) named.push_back({n.id, n.value});
    Call call = method(sample::kOpen, c.positional, std::move(named));
    ASSERT_EQ(call.status, S_OK);
    EXPECT_EQ(lib.last_call, c.received);
    // The interface result arrives as an object that late binding can call again.
    ASSERT_EQ(call.result.type(), VT_DISPATCH);
    // The pointer is borrowed from `call.result`, which holds the object for as long as this
    // second call runs.
    Call text = invoke(*call.result.raw().pdispVal, sample::kText, DISPATCH_PROPERTYGET, {});
    EXPECT_EQ(text.status, S_OK);
  }
}

TEST_F(TypeLibraryDispatch, AnOptionalVariantLeftOutArrivesAsTheLeftOutMark) {
  EXPECT_EQ(text_of(method(sample::kDescribe, {}).result), u"left out");
  EXPECT_EQ(text_of(method(sample::kDescribe, {left_out()}).result), u"left out");
  EXPECT_EQ(text_of(method(sample::kDescribe, {Variant::r8(2.5)}).result), u"vt 5: 2.5");
  // A VARIANT by reference arrives as the value it points at.
  VARIANT inner;
  // `ref` only points at `inner`, so `inner` has to stay in scope until the call returns.
  VariantInit(&inner);
  inner.vt = VT_I4;
  inner.lVal = 7;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner;
  EXPECT_EQ(text_of(method(sample::kDescribe, {Variant::copy_of(ref)}).result), u"vt 3: 7");
}

TEST_F(TypeLibraryDispatch, ArgumentsBecomeTheirDeclaredTypesThroughEveryRegisterKind) {
  Call sum = method(sample::kAdd, {Variant::text(u"1.5"), Variant::r8(2), Variant::boolean(true)});
  ASSERT_EQ(sum.status, S_OK);
  EXPECT_EQ(sum.result.type(), VT_R8);
  EXPECT_EQ(sum.result.raw().dblVal, 2.5);  // 1.5 + 2 + True (-1)

  VARIANT cy;
  VariantInit(&cy);
  cy.vt = VT_CY;
  // A currency value is an integer scaled by 10000, so this is 1.2345. The member's text shows the
  // unscaled 12345, which proves that the 64 bits arrived unchanged.
  cy.cyVal.int64 = 12345;
  Call wide =
      method(sample::kWide,
             {i8(-(int64_t{1} << 40)), Variant::text(u"18446744073709551615"), Variant::r8(0.5),
              Variant::date(45000.25), Variant::copy_of(cy), Variant::i4(255)});
  ASSERT_EQ(wide.status, S_OK) << wide.arg_error;
  // The first number is -(2^40) and needs more than 32 bits. The second is 2^64 - 1, which fits
  // only an unsigned 64-bit parameter and would lose digits if its text were read through a
  // double.
  EXPECT_EQ(text_of(wide.result), u"-1099511627776 18446744073709551615 0.5 45000.25 12345 255");
}

TEST_F(TypeLibraryDispatch, ASixtyFourBitValuePutIntoTextArrivesAsAllItsDigits) {
  // 2^53 + 1 is the first whole number a double cannot hold; a conversion by way of VT_R8 would
  // end in 992 instead of 993. The value of a put travels as a named argument under
  // DISPID_PROPERTYPUT, with no positional one.
  Call put = invoke(*object, sample::kText, DISPATCH_PROPERTYPUT, {},
                    {{DISPID_PROPERTYPUT, i8((int64_t{1} << 53) + 1)}});
  ASSERT_EQ(put.status, S_OK);
  EXPECT_EQ(lib.last_call, u"Text = 9007199254740993");
}

TEST_F(TypeLibraryDispatch, ByReferenceArgumentsGetTheMembersValuesBack) {
  LONG number = 21;
  BSTR text = SysAllocString(u"hi");
  VARIANT n_ref, t_ref;
  VariantInit(&n_ref);
  VariantInit(&t_ref);
  n_ref.vt = VT_BYREF | VT_I4;
  n_ref.plVal = &number;
  t_ref.vt = VT_BYREF | VT_BSTR;
  t_ref.pbstrVal = &text;
  // Copying a VT_BYREF VARIANT keeps its pointer, so the member's results reach `number` and
  // `text` themselves. The member doubles the number and adds an exclamation mark to the text.
  ASSERT_EQ(method(sample::kSwap, {Variant::copy_of(n_ref), Variant::copy_of(t_ref)}).status, S_OK);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(std::u16string_view(text), u"hi!");
  // The call may have put another string in `text`, so the variable's present value is what gets
  // freed.
  SysFreeString(text);

  // Through a VARIANT by reference (as late-bound clients pass them), and by reference to
  // another type: the value comes back in the caller's VARIANT, or converted to its type.
  VARIANT held;
  VariantInit(&held);
  held.vt = VT_R8;
  held.dblVal = 5;
  VARIANT held_ref;
  VariantInit(&held_ref);
  held_ref.vt = VT_BYREF | VT_VARIANT;
  held_ref.pvarVal = &held;
  double real = 1.5;  // becomes the Long 2, doubled to 4, and back to 4.0
  VARIANT real_ref;
  VariantInit(&real_ref);
  real_ref.vt = VT_BYREF | VT_R8;
  real_ref.pdblVal = &real;
  ASSERT_EQ(method(sample::kSwap, {Variant::copy_of(real_ref), Variant::copy_of(held_ref)}).status,
            S_OK);
  EXPECT_EQ(real, 4.0);
  // The caller's VARIANT changes its type here: the double 5 became the text "5" for the member,
  // and the result "5!" is stored back as a BSTR. `held` now owns that string and must be cleared.
  ASSERT_EQ(held.vt, VT_BSTR);
  EXPECT_EQ(std::u16string_view(held.bstrVal), u"5!");
  VariantClear(&held);

  // A VARIANT by reference: the caller's own, or a copy written back to a reference of another
  // type; left out, the member gets the left-out mark.
  VARIANT counted;
  VariantInit(&counted);
  counted.vt = VT_BSTR;
  counted.bstrVal = SysAllocString(u"41");
  VARIANT counted_ref;
  VariantInit(&counted_ref);
  counted_ref.vt = VT_BYREF | VT_VARIANT;
  counted_ref.pvarVal = &counted;
  ASSERT_EQ(method(sample::kBump, {Variant::copy_of(counted_ref)}).status, S_OK);
  // The member turned the text "41" into a number and added one in the caller's own VARIANT. A
  // VT_I4 owns nothing, so there is no VariantClear after this.
  ASSERT_EQ(counted.vt, VT_I4);
  EXPECT_EQ(counted.lVal, 42);
  short small = 6;
  VARIANT small_ref;
  VariantInit(&small_ref);
  small_ref.vt = VT_BYREF | VT_I2;
  small_ref.piVal = &small;
  ASSERT_EQ(method(sample::kBump, {Variant::copy_of(small_ref)}).status, S_OK);
  // The short goes in as a VARIANT copy holding 6, and the 7 is converted back to VT_I2 before it
  // is stored through the reference.
  EXPECT_EQ(small, 7);
  EXPECT_EQ(method(sample::kBump, {}).status, DISP_E_EXCEPTION);  // the mark is no number
  // -2147352572 is 0x80020004 read as a signed number, that is DISP_E_PARAMNOTFOUND: the member
  // did run and saw the mark itself.
  EXPECT_EQ(lib.last_call, u"Bump(error -2147352572)");

  // An [out] text: the caller's old one is freed when the call is made, and only then.
  BSTR emitted = SysAllocString(u"old");
  VARIANT emitted_ref;
  VariantInit(&emitted_ref);
  emitted_ref.vt = VT_BYREF | VT_BSTR;
  emitted_ref.pbstrVal = &emitted;
  // The text "x" cannot become the count, so the call is refused before the member runs. Had the
  // old [out] string been freed while the arguments were still being converted, `emitted` would
  // dangle at this point.
  Call refused = method(sample::kEmit, {Variant::copy_of(emitted_ref), Variant::text(u"x")});
  EXPECT_EQ(refused.status, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(std::u16string_view(emitted), u"old");
  ASSERT_EQ(method(sample::kEmit, {Variant::copy_of(emitted_ref), Variant::i4(3)}).status, S_OK);
  EXPECT_EQ(std::u16string_view(emitted), u"***");
  SysFreeString(emitted);

  // Values, not references: the member runs on copies and the caller's values stay.
  ASSERT_EQ(method(sample::kSwap, {Variant::i4(1), Variant::text(u"x")}).status, S_OK);
  EXPECT_EQ(lib.last_call, u"Swap(1, x)");
}

TEST_F(TypeLibraryDispatch, InterfacesTravelBothWays) {
  // The result must be the very IDispatch pointer of the object under test, not merely an object
  // that behaves alike.
  Call parent = invoke(*object, sample::kParent, DISPATCH_PROPERTYGET, {});
  ASSERT_EQ(parent.result.type(), VT_DISPATCH);
  EXPECT_EQ(parent.result.raw().pdispVal, static_cast<IDispatch*>(object.get()));
  Call unknown = method(sample::kUnknown, {});
  EXPECT_EQ(unknown.result.type(), VT_UNKNOWN);

  ComPtr<sample::ISample> other = lib.create();
  other->put_Text(Bstr(u"other").get());
  VARIANT as_dispatch;
  VariantInit(&as_dispatch);
  as_dispatch.vt = VT_DISPATCH;
  // The pointer is stored without an added reference. `other` keeps the object alive, so
  // `as_dispatch` must not be cleared.
  as_dispatch.pdispVal = other.get();
  EXPECT_EQ(text_of(method(sample::kAdopt, {Variant::copy_of(as_dispatch)}).result), u"other");
  // Null is accepted for an interface parameter and reaches the member as no object, whereas a
  // number is refused as a type mismatch.
  EXPECT_EQ(text_of(method(sample::kAdopt, {Variant::null()}).result), u"nobody");
  Call not_an_object = method(sample::kAdopt, {Variant::i4(1)});
  EXPECT_EQ(not_an_object.status, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(not_an_object.arg_error, 0u);
}

TEST_F(TypeLibraryDispatch, TheDefaultMemberAndTheEnumeratorServeTheCollection) {
  // The collection holds a, b and 3. Text selects an item by key and a number by zero-based
  // position, so index 2 gives the third item, 3.
  Call by_key = invoke(*object, DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant::text(u"b")});
  ASSERT_EQ(by_key.status, S_OK);
  EXPECT_EQ(text_of(by_key.result), u"b");
  Call by_index =
      invoke(*object, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {Variant::i4(2)});
  EXPECT_EQ(text_of(by_index.result), u"3");
  Call missing = invoke(*object, DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant::text(u"z")});
  // A failure inside the member is reported as DISP_E_EXCEPTION; the member's own code has to be
  // read from the EXCEPINFO.
  EXPECT_EQ(missing.status, DISP_E_EXCEPTION);
  EXPECT_EQ(missing.scode, DISP_E_BADINDEX);

  // A late-bound caller often cannot tell a method from a property read and sets both flags, so a
  // property get has to answer to the pair.
  Call listed = invoke(*object, DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {});
  ASSERT_EQ(listed.result.type(), VT_UNKNOWN);
  ComPtr<IEnumVARIANT> items;
  ASSERT_EQ(listed.result.raw().punkVal->QueryInterface(IID_IEnumVARIANT, items.put_void()), S_OK);

  VARIANT got[4];
  ULONG fetched = 0;
  // The count pointer may be null only when a single item is asked for, since S_OK or S_FALSE then
  // tells the whole result. The request for two further down has to fail with E_POINTER.
  ASSERT_EQ(items->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(std::u16string_view(got[0].bstrVal), u"a");
  VariantClear(&got[0]);
  ComPtr<IEnumVARIANT> clone;
  // The clone is taken after one item was read, so it starts at b whatever the original does next.
  ASSERT_EQ(items->Clone(clone.put()), S_OK);
  EXPECT_EQ(items->Next(4, got, &fetched), S_FALSE);  // the two left
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(got[1].lVal, 3);
  // Next hands ownership of the items to the caller. Only the first `fetched` entries were filled,
  // so only those are cleared.
  for (ULONG i = 0; i < fetched; ++i) VariantClear(&got[i]);
  EXPECT_EQ(items->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(items->Next(2, got, nullptr), E_POINTER);
  // The clone kept the position the original had.
  ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(std::u16string_view(got[0].bstrVal), u"b");
  VariantClear(&got[0]);
  // With b read the clone stands before the last item: one skip reaches the end with S_OK, and
  // another finds nothing and gives S_FALSE. After Reset, skipping exactly the three items still
  // succeeds.
  EXPECT_EQ(clone->Skip(1), S_OK);
  EXPECT_EQ(clone->Skip(1), S_FALSE);
  EXPECT_EQ(clone->Reset(), S_OK);
  EXPECT_EQ(clone->Skip(3), S_OK);
  EXPECT_EQ(clone->Skip(5), S_FALSE);
}

// Runs calls that must be refused and checks the status, the argument index, an empty result and
// that the member never ran.
TEST_F(TypeLibraryDispatch, EachMisfitHasItsStatusAndPointsAtItsArgument) {
  const DISPID tag = 3;
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<Variant> positional;
    std::vector<Named> named;
    HRESULT status;
    UINT arg_error;  // 99: not set
  };
  // The `arg_error` values index rgvarg, where named arguments come first and positional ones
  // follow in reverse. In Add(x, 1, 1) the bad first argument is therefore at 2. With the same
  // name given twice, the second one is at 1. A misfit that concerns no single argument, such as a
  // wrong count, leaves 99.
  const Case cases[] = {
      {"a required parameter left out",
       sample::kOpen,
       DISPATCH_METHOD,
       {},
       {},
       DISP_E_BADPARAMCOUNT,
       99},
      {"a required parameter left out among named ones",
       sample::kOpen,
       DISPATCH_METHOD,
       {},
       {{tag, Variant::text(u"t")}},
       DISP_E_PARAMNOTFOUND,
       99},
      {"more arguments than parameters",
       sample::kReset,
       DISPATCH_METHOD,
       {Variant::i4(1)},
       {},
       DISP_E_BADPARAMCOUNT,
       99},
      {"five for four",
       sample::kOpen,
       DISPATCH_METHOD,
       {Variant::text(u"a"), Variant::i4(1), Variant::i4(1), Variant::i4(1), Variant::i4(1)},
       {},
       DISP_E_BADPARAMCOUNT,
       99},
      {"a name that is no parameter",
       sample::kOpen,
       DISPATCH_METHOD,
       {Variant::text(u"a")},
       {{7, Variant::i4(1)}},
       DISP_E_PARAMNOTFOUND,
       0},
      {"a named parameter given by position too",
       sample::kOpen,
       DISPATCH_METHOD,
       {Variant::text(u"a")},
       {{0, Variant::text(u"b")}},
       DISP_E_PARAMNOTFOUND,
       0},
      {"one name twice",
       sample::kOpen,
       DISPATCH_METHOD,
       {Variant::text(u"a")},
       {{tag, Variant::text(u"t")}, {tag, Variant::text(u"u")}},
       DISP_E_PARAMNOTFOUND,
       1},
      {"a name for a parameter without one",
       sample::kPlain,
       DISPATCH_METHOD,
       {},
       {{0, Variant::i4(1)}},
       DISP_E_NONAMEDARGS,
       99},
      {"text that is no number, first of three",
       sample::kAdd,
       DISPATCH_METHOD,
       {Variant::text(u"x"), Variant::i4(1), Variant::i4(1)},
       {},
       DISP_E_TYPEMISMATCH,
       2},
      {"a number too large for a Long",
       sample::kAdd,
       DISPATCH_METHOD,
       {Variant::i4(1), Variant::r8(1e12), Variant::i4(1)},
       {},
       DISP_E_TYPEMISMATCH,
       1},
      {"a wrong named value",
       sample::kOpen,
       DISPATCH_METHOD,
       {Variant::text(u"a")},
       {{1, Variant::text(u"many")}},
       DISP_E_TYPEMISMATCH,
       0},
      {"Null for a text",
       sample::kOpen,
       DISPATCH_METHOD,
       {Variant::null()},
       {},
       DISP_E_TYPEMISMATCH,
       0},
      {"a put's value not named",
       sample::kText,
       DISPATCH_PROPERTYPUT,
       {Variant::text(u"a")},
       {},
       DISP_E_PARAMNOTFOUND,
       0},
      {"a put without a value",
       sample::kText,
       DISPATCH_PROPERTYPUT,
       {},
       {},
       DISP_E_BADPARAMCOUNT,
       99},
      {"a put of a method",
       sample::kReset,
       DISPATCH_PROPERTYPUT,
       {},
       {{DISPID_PROPERTYPUT, Variant::i4(1)}},
       DISP_E_MEMBERNOTFOUND,
       99},
      {"no such member", 999, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The library object is shared by all the cases, so the record is emptied to keep one case
    // from passing or failing on the text of another.
    lib.last_call.clear();
    std::vector<Named> named;
    for (const Named& n : c.named) named.push_back({n.id, n.value});
    Call call = invoke(*object, c.id, c.flags, c.positional, std::move(named));
    EXPECT_EQ(call.status, c.status);
    EXPECT_EQ(call.arg_error, c.arg_error);
    EXPECT_TRUE(call.result.is_empty());
    EXPECT_EQ(lib.last_call, u"");  // refused before the member ran
  }
}

TEST_F(TypeLibraryDispatch, AMembersFailureArrivesWithItsCodeAndDescription) {
  // 0x800A0035 is -2146828235 as a signed 32-bit number, which is how the code shows up in the
  // description.
  Call call = method(sample::kFail, {Variant::i4(static_cast<int32_t>(0x800A0035))});
  EXPECT_EQ(call.status, DISP_E_EXCEPTION);
  EXPECT_EQ(call.scode, static_cast<HRESULT>(0x800A0035));
  EXPECT_EQ(call.description, u"Sample failure -2146828235");
}

TEST_F(TypeLibraryDispatch, ParameterNamesAreFoundWithoutRegardToCase) {
  std::u16string names[] = {u"OPEN", u"name", u"Create", u"nothing"};
  LPOLESTR raw[] = {names[0].data(), names[1].data(), names[2].data(), names[3].data()};
  DISPID ids[4];
  // One unknown name fails the whole lookup, yet every entry is still filled in: the known names
  // get their identifiers and the unknown one gets DISPID_UNKNOWN.
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, raw, 4, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], sample::kOpen);
  EXPECT_EQ(ids[1], 0);
  EXPECT_EQ(ids[2], 2);
  EXPECT_EQ(ids[3], DISPID_UNKNOWN);
}

// A member of more parameters than a call keeps on the stack: its frame is on the heap.
struct IMany : IDispatch {
  // Declared first after IDispatch, this takes vtable slot 7, behind three slots of IUnknown and
  // four of IDispatch. The type information built in the test names the same slot, so a virtual
  // member added before it would send the call elsewhere.
  virtual HRESULT Sum(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g, LONG h, LONG i,
                      LONG j, LONG k, LONG l, LONG m, LONG n, LONG* total) = 0;

 protected:
  // The destructor is not virtual and so takes no vtable slot; being protected, it also keeps
  // anyone from deleting through the interface.
  ~IMany() = default;
};

// A minimal object for DispInvoke to call into. It lives on the test's stack, so the reference
// counts are fixed numbers and Release never deletes it.
class Many final : public IMany {
 public:
  explicit Many(ITypeInfo* info) : info_(info) {}
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepinfo, UINT* arg_error) override {
    // The pointer is cast to IMany because DispInvoke finds Sum through the vtable at the offset
    // given in the type information.
    return DispInvoke(static_cast<IMany*>(this), info_, id, flags, params, result, excepinfo,
                      arg_error);
  }
  HRESULT Sum(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f, LONG g, LONG h, LONG i, LONG j,
              LONG k, LONG l, LONG m, LONG n, LONG* total) override {
    // Weighted by position, so that an argument in the wrong place shows.
    const LONG all[] = {a, b, c, d, e, f, g, h, i, j, k, l, m, n};
    *total = 0;
    for (LONG w = 0; w < 14; ++w) *total += (w + 1) * all[w];
    return S_OK;
  }

 private:
  // Borrowed without a reference; the test's `info` has to outlive this object.
  ITypeInfo* info_;
};

TEST(TypeLibraryDispatchFrame, AMemberOfManyParametersGetsEachInItsPlace) {
  using Model = com::TypeLibraryModel;
  // Describes IMany by hand in a model, encodes it and loads it, so that the call runs from the
  // same kind of type information as a real library's.
  Model m;
  m.name = u"ManyLib";
  // This becomes import 0, the one that the external IDispatch entry below refers to by index.
  m.imports.push_back({LIBID_stdole2, 2, 0, u"stdole"});
  m.externals.push_back({0, IID_IDispatch, TKIND_INTERFACE, 7, u"IDispatch"});
  Model::Type t;
  t.kind = TKIND_DISPATCH;
  t.flags = TYPEFLAG_FDUAL;
  t.name = u"IMany";
  // The seven inherited slots and the function's offset of seven pointers have to agree with the
  // real layout of IMany.
  t.inherited_slots = 7;
  t.impls.push_back({Model::external(0), 0});
  Model::Function f;
  f.memid = 1;
  f.name = u"Sum";
  f.vtable_offset = 7 * sizeof(void*);
  for (int i = 0; i < 14; ++i) f.params.emplace_back(VT_I4, VT_EMPTY, PARAMFLAG_FIN, u"");
  // The fifteenth parameter is the return value. Callers do not pass it: its result comes back
  // through Invoke's result, so the DISPPARAMS below counts 14.
  f.params.emplace_back(VT_PTR, VT_I4, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, u"");
  t.functions.push_back(f);
  m.types.push_back(t);
  const std::vector<uint8_t> bytes = com::encode_type_library(m);
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(OstrelLoadTypeLibFromMemory(bytes.data(), bytes.size(), lib.put()), S_OK);
  ComPtr<ITypeInfo> info;
  ASSERT_EQ(lib->GetTypeInfo(0, info.put()), S_OK);
  Many many(info.get());

  std::vector<Variant> values;
  // The numbers are given as text so that each of the 14 has to be converted to a Long on its way
  // into the frame.
  for (int i = 14; i >= 1; --i)
    values.push_back(Variant::text(com::utf8_to_utf16_lossy(std::to_string(i))));
  // The VARIANTs share the strings held by `values`, which therefore stays alive until after the
  // call.
  std::vector<VARIANT> args;
  for (const Variant& v : values) args.push_back(v.raw());  // last first: 1 is the first
  DISPPARAMS params{args.data(), nullptr, 14, 0};
  Variant result;
  ASSERT_EQ(many.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, result.put(), nullptr, nullptr),
            S_OK);
  // Arguments in reverse order would give 560 instead, so the total tells a swapped frame from a
  // right one.
  EXPECT_EQ(result.raw().lVal, 1015);  // the sum of w * w for w from 1 to 14
}

}  // namespace
}  // namespace ostrel::testing
