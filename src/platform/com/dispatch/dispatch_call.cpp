#include "dispatch/dispatch_call.h"

#include <cstring>
#include <new>
#include <vector>

#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "typelib/typelib_objects.h"
#include "variants/variant_conversion.h"

namespace ostrel::com::detail {
namespace {

constexpr UINT kMissing = ~0u;
// Calls with up to this many parameters keep their argument frame on the stack.
constexpr size_t kInlineArguments = 12;

// The bytes that a value of `vt` takes where a pointer points at it.
size_t value_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
      return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return sizeof(void*);
    default:
      return 0;
  }
}

// The caller's mark for an argument it leaves out in its place.
bool is_left_out(const VARIANT& v) {
  return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

// A VARIANT that owns nothing, of type `vt` with all bits of its value zero.
VARIANT zero_of(VARTYPE vt) {
  VARIANT v;
  std::memset(&v, 0, sizeof v);
  v.vt = vt == VT_VARIANT ? VARTYPE{VT_EMPTY} : vt;
  return v;
}

// Frees what the value of type `vt` at `at` owns.
void clear_value_at(VARTYPE vt, void* at) {
  VARIANT v = zero_of(vt);
  std::memcpy(&v.llVal, at, value_size(vt));
  VariantClear(&v);
}

// The by-value form of `given`, sharing what it holds.
bool by_value(const VARIANT& given, VARIANT& value) {
  if (!(given.vt & VT_BYREF)) {
    value = given;
    return true;
  }
  return dereference(given, value);
}

// A copy of `value` as type `vt` into `out`, which owns nothing yet.
HRESULT coerce(const VARIANT& value, VARTYPE vt, VARIANT& out) {
  VariantInit(&out);
  HRESULT hr =
      value.vt == vt || vt == VT_VARIANT ? VariantCopy(&out, &value) : convert(value, 0, vt, out);
  if (hr == E_OUTOFMEMORY) return hr;
  return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

// One argument as the callee gets it, with what dispatch must free or write back afterwards.
struct Argument {
  union Slot {
    uint64_t bits;  // a number, text or interface by value
    void* pointer;  // what a by-reference or interface parameter points at
    VARIANT variant;
  } slot;
  VARIANT owned;  // a value dispatch made for the call; freed after it
  IUnknown* to_release = nullptr;
  enum class Back : uint8_t { kNone, kIntoVariant, kIntoTyped } back = Back::kNone;
  VARIANT* back_variant = nullptr;  // kIntoVariant: the caller's VARIANT to take `owned`
  void* back_target = nullptr;      // kIntoTyped: the caller's value of `back_vt`
  VARTYPE back_vt = VT_EMPTY;
  VARTYPE clear_before_call = VT_EMPTY;  // the type of the caller's value at slot.pointer

  // The slot is filled by whichever preparation the parameter takes; only what the
  // destructor reads starts out set.
  Argument() { owned.vt = VT_EMPTY; }
  ~Argument() {
    if (owned.vt != VT_EMPTY) VariantClear(&owned);
    if (to_release) to_release->Release();
  }
  Argument(const Argument&) = delete;
  Argument& operator=(const Argument&) = delete;

  // Passes the value dispatch made: a VARIANT whole, any other type as its value's place.
  void pass_owned_by_reference(const ParamPlan& p) {
    slot.pointer =
        p.pass == ParamPlan::Pass::kVariantReference ? static_cast<void*>(&owned) : &owned.llVal;
  }
  // After the call: the callee's value back where the caller's by-reference argument points.
  void write_back() {
    if (back == Back::kIntoVariant) {
      VariantClear(back_variant);
      *back_variant = owned;
      VariantInit(&owned);
    } else if (back == Back::kIntoTyped) {
      VARIANT converted;
      VARIANT value;
      if (!by_value(owned, value) || FAILED(coerce(value, back_vt, converted))) return;
      clear_value_at(back_vt, back_target);
      std::memcpy(back_target, &converted.llVal, value_size(back_vt));
    }
  }
};

// Fills `a` for a parameter that the caller left out: its default, a VARIANT's "left out"
// mark, or the zero of its type.
HRESULT prepare_left_out(const ParamPlan& p, Argument& a) {
  using Pass = ParamPlan::Pass;
  if (p.has_default) {
    // The plan's default, borrowed where the callee gets a value, copied where it could
    // change it through a reference.
    switch (p.pass) {
      case Pass::kValue:
        std::memcpy(&a.slot.bits, &p.default_value.llVal, sizeof a.slot.bits);
        return S_OK;
      case Pass::kVariant:
        a.slot.variant = p.default_value;
        return S_OK;
      default: {
        HRESULT hr = VariantCopy(&a.owned, &p.default_value);
        if (FAILED(hr)) return hr;
        break;
      }
    }
  } else if (p.vt == VT_VARIANT) {
    a.owned.vt = VT_ERROR;
    a.owned.scode = DISP_E_PARAMNOTFOUND;
  } else {
    a.owned = zero_of(p.vt);
  }
  switch (p.pass) {
    case Pass::kValue:
      std::memcpy(&a.slot.bits, &a.owned.llVal, sizeof a.slot.bits);
      break;
    case Pass::kVariant:
      a.slot.variant = a.owned;
      break;
    case Pass::kInterface:
      a.slot.pointer = nullptr;
      break;
    case Pass::kReference:
    case Pass::kVariantReference:
      a.pass_owned_by_reference(p);
      break;
  }
  return S_OK;
}

HRESULT prepare_interface(const ParamPlan& p, const VARIANT& given, Argument& a) {
  VARIANT value;
  if (!by_value(given, value)) return DISP_E_TYPEMISMATCH;
  if (value.vt == VT_NULL ||
      ((value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN) && !value.punkVal)) {
    a.slot.pointer = nullptr;
    return S_OK;
  }
  if (value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  void* object = nullptr;
  if (FAILED(value.punkVal->QueryInterface(p.iid, &object)) || !object) return DISP_E_TYPEMISMATCH;
  a.to_release = static_cast<IUnknown*>(object);
  a.slot.pointer = object;
  return S_OK;
}

// A by-reference parameter: the caller's own storage where it is of the declared type, else a
// value of that type that goes back to the caller's storage after the call.
HRESULT prepare_reference(const ParamPlan& p, const VARIANT& given, Argument& a) {
  const bool variant = p.pass == ParamPlan::Pass::kVariantReference;
  const VARIANT* source = &given;
  if (given.vt == (VT_BYREF | VT_VARIANT) && !variant) {
    if (!given.pvarVal) return DISP_E_TYPEMISMATCH;
    source = given.pvarVal;  // a VARIANT that holds the caller's value or a reference to it
  }
  if (source->vt == (VT_BYREF | p.vt)) {
    if (!source->byref) return DISP_E_TYPEMISMATCH;
    // An [out] parameter's callee writes without freeing: the caller's old value is freed
    // just before the call, once nothing can refuse it any more.
    if (p.out_only) a.clear_before_call = p.vt;
    a.slot.pointer = source->byref;
    return S_OK;
  }
  if (p.out_only) {
    a.owned = zero_of(p.vt);
  } else {
    VARIANT value;
    if (!by_value(*source, value)) return DISP_E_TYPEMISMATCH;
    HRESULT hr = coerce(value, p.vt, a.owned);
    if (FAILED(hr)) return hr;
  }
  if (source != &given) {
    a.back = Argument::Back::kIntoVariant;
    a.back_variant = given.pvarVal;
  } else if (given.vt & VT_BYREF) {
    const VARTYPE base = given.vt & VT_TYPEMASK;
    if (!given.byref || !value_size(base) || (given.vt & ~(VT_BYREF | VT_TYPEMASK)))
      return DISP_E_TYPEMISMATCH;
    a.back = Argument::Back::kIntoTyped;
    a.back_target = given.byref;
    a.back_vt = base;
  }
  a.pass_owned_by_reference(p);
  return S_OK;
}

HRESULT prepare(const ParamPlan& p, const VARIANT* given, Argument& a) {
  using Pass = ParamPlan::Pass;
  if (!given || (p.optional && is_left_out(*given))) return prepare_left_out(p, a);
  switch (p.pass) {
    case Pass::kValue: {
      VARIANT value;
      if (!by_value(*given, value)) return DISP_E_TYPEMISMATCH;
      if (value.vt != p.vt) {
        HRESULT hr = coerce(value, p.vt, a.owned);
        if (FAILED(hr)) return hr;
        value = a.owned;
      }
      std::memcpy(&a.slot.bits, &value.llVal, sizeof a.slot.bits);
      return S_OK;
    }
    case Pass::kVariant:
      // The callee reads a VARIANT by value and frees nothing of it: it shares the caller's.
      return by_value(*given, a.slot.variant) ? S_OK : DISP_E_TYPEMISMATCH;
    case Pass::kInterface:
      return prepare_interface(p, *given, a);
    case Pass::kReference:
    case Pass::kVariantReference:
      return prepare_reference(p, *given, a);
  }
  return DISP_E_BADVARTYPE;
}

// Which argument (its index in rgvarg) gives each parameter, kMissing where none does.
HRESULT match_arguments(const CallPlan& plan, bool put, const DISPPARAMS& params, UINT* given,
                        UINT* arg_error) {
  const size_t n = plan.params.size();
  const UINT count = params.cArgs;
  const UINT named = params.cNamedArgs;
  if (count > n) return DISP_E_BADPARAMCOUNT;
  for (size_t i = 0; i < n; ++i) given[i] = kMissing;
  // A put's value is its last parameter, and comes named DISPID_PROPERTYPUT.
  size_t positional_limit = n;
  UINT other_named = named;
  if (put) {
    if (n == 0 || count == 0) return DISP_E_BADPARAMCOUNT;
    positional_limit = n - 1;
    for (UINT j = 0; j < named && given[n - 1] == kMissing; ++j)
      if (params.rgdispidNamedArgs[j] == DISPID_PROPERTYPUT) given[n - 1] = j;
    if (given[n - 1] == kMissing) {
      if (arg_error) *arg_error = 0;
      return DISP_E_PARAMNOTFOUND;
    }
    --other_named;
  }
  const UINT positional = count - named;
  if (positional > positional_limit) return DISP_E_BADPARAMCOUNT;
  for (UINT p = 0; p < positional; ++p) given[p] = count - 1 - p;
  if (other_named && !plan.any_named) return DISP_E_NONAMEDARGS;
  for (UINT j = 0; j < named; ++j) {
    const DISPID id = params.rgdispidNamedArgs[j];
    if (put && id == DISPID_PROPERTYPUT && given[n - 1] == j) continue;
    if (id < 0 || static_cast<size_t>(id) >= positional_limit || given[id] != kMissing) {
      if (arg_error) *arg_error = j;
      return DISP_E_PARAMNOTFOUND;
    }
    given[id] = j;
  }
  for (size_t i = 0; i < n; ++i)
    if (given[i] == kMissing && !plan.params[i].optional)
      return other_named ? DISP_E_PARAMNOTFOUND : DISP_E_BADPARAMCOUNT;
  return S_OK;
}

// Fills EXCEPINFO from the error info that the failed member left on this thread.
void fill_exception(HRESULT failure, EXCEPINFO* ei) {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK) info = nullptr;
  if (!ei) return;
  std::memset(ei, 0, sizeof(*ei));
  ei->wCode = 0;
  ei->scode = failure;
  if (info) {
    info->GetSource(&ei->bstrSource);
    info->GetDescription(&ei->bstrDescription);
    info->GetHelpFile(&ei->bstrHelpFile);
    info->GetHelpContext(&ei->dwHelpContext);
  } else {
    std::u16string text(describe_status(failure));
    if (!text.empty())
      ei->bstrDescription = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
}

// The arguments of one call: on the stack for the usual few, else on the heap.
class Frame {
 public:
  explicit Frame(size_t n) : n_(n) {
    if (n <= kInlineArguments) {
      args_ = reinterpret_cast<Argument*>(inline_args_);
      given_ = inline_given_;
      values_ = inline_values_;
    } else {
      heap_args_.reset(static_cast<Argument*>(::operator new(n * sizeof(Argument))));
      args_ = heap_args_.get();
      heap_given_.resize(n);
      heap_values_.resize(n + 2);
      given_ = heap_given_.data();
      values_ = heap_values_.data();
    }
    for (size_t i = 0; i < n; ++i) new (&args_[i]) Argument();
  }
  ~Frame() {
    for (size_t i = 0; i < n_; ++i) args_[i].~Argument();
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  Argument& arg(size_t i) { return args_[i]; }
  UINT* given() { return given_; }
  void** values() { return values_; }

 private:
  struct Deleter {
    void operator()(Argument* p) const { ::operator delete(p); }
  };
  size_t n_;
  Argument* args_;
  UINT* given_;
  void** values_;
  alignas(Argument) unsigned char inline_args_[kInlineArguments * sizeof(Argument)];
  UINT inline_given_[kInlineArguments];
  void* inline_values_[kInlineArguments + 2];
  std::unique_ptr<Argument, Deleter> heap_args_;
  std::vector<UINT> heap_given_;
  std::vector<void*> heap_values_;
};

// Hands the [out, retval] value to `out` as a VARIANT that owns it. The callee wrote only the
// bytes of its type, and the rest of `returned` is zero.
void hand_out_result(const CallPlan& plan, const Argument::Slot& returned, VARIANT& out) {
  if (plan.result_vt == VT_VARIANT) {
    out = returned.variant;
    return;
  }
  out.vt = plan.result_vt;
  out.wReserved1 = out.wReserved2 = out.wReserved3 = 0;
  out.llVal = 0;
  // Read back at the width written, which also lets the store reach the load directly.
  switch (value_size(plan.result_vt)) {
    case 1:
      std::memcpy(&out.bVal, &returned, 1);
      break;
    case 2:
      std::memcpy(&out.iVal, &returned, 2);
      break;
    case 4:
      std::memcpy(&out.lVal, &returned, 4);
      break;
    default:
      std::memcpy(&out.llVal, &returned, 8);
      break;
  }
}

// A call whose arguments are all pointers, made as the plain call it is. Every data pointer has
// one size and representation and travels in the same way on the targets that build this
// runtime (dispatch_invoke.cpp holds the build to the C++ ABI it relies on), so a function
// declared with BSTR, IDispatch* or LONG* parameters is called here with void* ones.
HRESULT call_direct(const CallPlan& plan, SlotFunction slot, void* instance, Frame& frame, size_t n,
                    void* returned_at) {
  void* a[CallPlan::kMaxDirectPointers] = {};
  for (size_t i = 0; i < n; ++i) std::memcpy(&a[i], &frame.arg(i).slot, sizeof(void*));
  if (plan.has_result) a[n] = returned_at;
  switch (plan.direct_pointers) {
    case 0:
      return reinterpret_cast<HRESULT (*)(void*)>(slot)(instance);
    case 1:
      return reinterpret_cast<HRESULT (*)(void*, void*)>(slot)(instance, a[0]);
    case 2:
      return reinterpret_cast<HRESULT (*)(void*, void*, void*)>(slot)(instance, a[0], a[1]);
    case 3:
      return reinterpret_cast<HRESULT (*)(void*, void*, void*, void*)>(slot)(instance, a[0], a[1],
                                                                             a[2]);
    default:
      return reinterpret_cast<HRESULT (*)(void*, void*, void*, void*, void*)>(slot)(
          instance, a[0], a[1], a[2], a[3]);
  }
}

// The place for an [out, retval] value: all zero, an Empty VARIANT.
Argument::Slot empty_slot() {
  Argument::Slot slot;
  slot.variant.vt = VT_EMPTY;
  slot.variant.wReserved1 = slot.variant.wReserved2 = slot.variant.wReserved3 = 0;
  slot.variant.llVal = 0;
  slot.variant.brecVal.pRecInfo = nullptr;
  return slot;
}

// After the call: the result handed out, or freed with the member's failure reported.
HRESULT finish(const CallPlan& plan, HRESULT hr, const Argument::Slot& returned, VARIANT* result,
               EXCEPINFO* excepinfo) {
  if (FAILED(hr) || !result) {
    // What a failed member left in its result, or what the caller did not ask for, is freed.
    if (plan.has_result) {
      VARIANT unwanted;
      hand_out_result(plan, returned, unwanted);
      VariantClear(&unwanted);
    }
    if (FAILED(hr)) {
      fill_exception(hr, excepinfo);
      return DISP_E_EXCEPTION;
    }
    return S_OK;
  }
  if (plan.has_result)
    hand_out_result(plan, returned, *result);
  else
    VariantInit(result);
  return S_OK;
}

}  // namespace

HRESULT invoke_planned(const CallPlan& plan, bool put, SlotFunction slot, void* instance,
                       const DISPPARAMS& params, VARIANT* result, EXCEPINFO* excepinfo,
                       UINT* arg_error) {
  const size_t n = plan.params.size();
  if (n == 0 && plan.direct_pointers >= 0) {
    // Nothing to match or convert (a get or a method with its result alone): the call only.
    if (params.cArgs || put) return DISP_E_BADPARAMCOUNT;
    Argument::Slot returned = empty_slot();
    const HRESULT hr = plan.has_result
                           ? reinterpret_cast<HRESULT (*)(void*, void*)>(slot)(instance, &returned)
                           : reinterpret_cast<HRESULT (*)(void*)>(slot)(instance);
    return finish(plan, hr, returned, result, excepinfo);
  }
  Frame frame(n);
  UINT* given = frame.given();
  HRESULT hr = match_arguments(plan, put, params, given, arg_error);
  if (FAILED(hr)) return hr;

  void** values = frame.values();
  values[0] = &instance;
  for (size_t i = 0; i < n; ++i) {
    const UINT at = given[i];
    hr = prepare(plan.params[i], at == kMissing ? nullptr : &params.rgvarg[at], frame.arg(i));
    if (FAILED(hr)) {
      if (hr == DISP_E_TYPEMISMATCH && arg_error && at != kMissing) *arg_error = at;
      return hr;
    }
    values[1 + i] = &frame.arg(i).slot;
  }
  for (size_t i = 0; i < n; ++i) {
    Argument& a = frame.arg(i);
    if (a.clear_before_call == VT_VARIANT)
      VariantClear(static_cast<VARIANT*>(a.slot.pointer));
    else if (a.clear_before_call != VT_EMPTY)
      clear_value_at(a.clear_before_call, a.slot.pointer);
  }
  Argument::Slot returned = empty_slot();
  void* returned_at = &returned;
  if (plan.has_result) values[1 + n] = &returned_at;

  if (plan.direct_pointers >= 0) {
    hr = call_direct(plan, slot, instance, frame, n, returned_at);
  } else {
    ffi_arg status = 0;
    ffi_call(const_cast<ffi_cif*>(&plan.cif), slot, &status, values);
    hr = static_cast<HRESULT>(static_cast<int32_t>(status));
  }

  for (size_t i = 0; i < n; ++i) frame.arg(i).write_back();
  return finish(plan, hr, returned, result, excepinfo);
}

}  // namespace ostrel::com::detail
