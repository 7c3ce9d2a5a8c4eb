// Type-library dispatch's argument handling on the tests' sample object: arbitrary members,
// invoke kinds, positional and named arguments (optional ones left out or marked so, names
// that are no parameter, names twice), values of every kind and references to them. The
// pointers are well formed (strings made by SysAllocStringLen, references to storage made
// here, the sample object itself); types and values are otherwise arbitrary. The member
// must run only with arguments of its declared types, a refusal must name an argument that
// exists, and nothing may leak or be freed twice (the sanitizers check that).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "ostrel/com/bstr.h"
#include "ostrel/com/ptr.h"
#include "sample_object.h"

using namespace ostrel;

namespace {

constexpr MEMBERID kMembers[] = {
    testing::sample::kItem,    testing::sample::kNewEnum, testing::sample::kCount,
    testing::sample::kOpen,    testing::sample::kSwap,    testing::sample::kDescribe,
    testing::sample::kText,    testing::sample::kAdd,     testing::sample::kParent,
    testing::sample::kReset,   testing::sample::kFail,    testing::sample::kWide,
    testing::sample::kUnknown, testing::sample::kPlain,   testing::sample::kAdopt,
};

constexpr VARTYPE kValueTypes[] = {VT_EMPTY, VT_NULL,     VT_I2,     VT_I4,    VT_R4,   VT_R8,
                                   VT_CY,    VT_DATE,     VT_BSTR,   VT_ERROR, VT_BOOL, VT_I1,
                                   VT_UI1,   VT_UI2,      VT_UI4,    VT_I8,    VT_UI8,  VT_INT,
                                   VT_UINT,  VT_DISPATCH, VT_UNKNOWN};

// Storage that by-reference arguments point at: a VARIANT, or the value field of one, whose
// type the fuzzer keeps so that it can free what a member wrote there.
struct Referenced {
  VARIANT value;
};

class Arguments {
 public:
  Arguments(FuzzedDataProvider& in, IDispatch* object) : in_(in), object_(object) {}
  ~Arguments() {
    for (VARIANT& v : values_) VariantClear(&v);
    for (Referenced* r : referenced_) {
      VariantClear(&r->value);
      delete r;
    }
  }

  VARIANT make_value() {
    VARIANT v;
    VariantInit(&v);
    v.vt = kValueTypes[in_.ConsumeIntegralInRange<size_t>(0, std::size(kValueTypes) - 1)];
    switch (v.vt) {
      case VT_BSTR: {
        std::u16string text;
        size_t n = in_.ConsumeIntegralInRange<size_t>(0, 24);
        for (size_t i = 0; i < n; ++i) text.push_back(in_.ConsumeIntegral<char16_t>());
        v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        break;
      }
      case VT_DISPATCH:
      case VT_UNKNOWN:
        v.pdispVal = in_.ConsumeBool() ? object_ : nullptr;
        if (v.pdispVal) v.pdispVal->AddRef();
        break;
      case VT_ERROR:
        v.scode = in_.ConsumeBool() ? DISP_E_PARAMNOTFOUND : in_.ConsumeIntegral<int32_t>();
        break;
      case VT_BOOL:
        v.boolVal = in_.ConsumeBool() ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case VT_R4:
        v.fltVal = in_.ConsumeFloatingPoint<float>();
        break;
      case VT_R8:
      case VT_DATE:
        v.dblVal = in_.ConsumeFloatingPoint<double>();
        break;
      default:
        v.llVal = in_.ConsumeIntegral<int64_t>();
        break;
    }
    return v;
  }

  // A value, or a reference to a value or to a VARIANT that holds one.
  VARIANT make_argument() {
    const int form = in_.ConsumeIntegralInRange<int>(0, 3);
    if (form < 2) return make_value();
    auto* r = new Referenced{make_value()};
    referenced_.push_back(r);
    VARIANT v;
    VariantInit(&v);
    if (form == 2) {
      v.vt = VT_BYREF | VT_VARIANT;
      v.pvarVal = &r->value;
    } else if (r->value.vt != VT_EMPTY && r->value.vt != VT_NULL) {
      v.vt = VT_BYREF | r->value.vt;
      v.byref = &r->value.llVal;
    }
    return v;
  }

  DISPPARAMS make(UINT count, UINT named) {
    values_.clear();
    names_.clear();
    for (UINT i = 0; i < count; ++i) values_.push_back(make_argument());
    for (UINT i = 0; i < named; ++i)
      names_.push_back(in_.ConsumeBool() ? DISPID_PROPERTYPUT
                                         : in_.ConsumeIntegralInRange<DISPID>(-2, 6));
    // By-reference arguments are kept out of values_' clearing: they own nothing.
    return DISPPARAMS{values_.data(), names_.data(), count, named};
  }

  void release_values() {
    for (VARIANT& v : values_)
      if (!(v.vt & VT_BYREF)) VariantClear(&v);
    values_.clear();
  }

 private:
  FuzzedDataProvider& in_;
  IDispatch* object_;
  std::vector<VARIANT> values_;
  std::vector<DISPID> names_;
  std::vector<Referenced*> referenced_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::sample::SampleLibrary* library = new testing::sample::SampleLibrary();
  FuzzedDataProvider in(data, size);
  com::ComPtr<testing::sample::ISample> object =
      library->create({com::Variant::text(u"a"), com::Variant::i4(2)});

  while (in.remaining_bytes() > 0) {
    Arguments args(in, object.get());
    const MEMBERID id =
        in.ConsumeBool() ? kMembers[in.ConsumeIntegralInRange<size_t>(0, std::size(kMembers) - 1)]
                         : in.ConsumeIntegral<MEMBERID>();
    const WORD flags = in.ConsumeIntegralInRange<WORD>(0, 15);
    const UINT count = in.ConsumeIntegralInRange<UINT>(0, 7);
    const UINT named = in.ConsumeIntegralInRange<UINT>(0, count);
    DISPPARAMS params = args.make(count, named);
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    UINT arg_error = ~0u;
    const HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, &result, &info, &arg_error);
    if (FAILED(hr)) fuzz::require(result.vt == VT_EMPTY, "a refused call hands out no result");
    if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND)
      fuzz::require(arg_error == ~0u || arg_error < count,
                    "a refusal names an argument that was given");
    VariantClear(&result);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    args.release_values();
  }
  return 0;
}
