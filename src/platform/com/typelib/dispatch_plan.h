// How dispatch calls one function of a type library: each parameter's way of travelling, the
// result's, and the libffi call interface for the function-table slot, all worked out once
// when the library loads so that a call only moves values.
#pragma once

#include <ffi.h>

#include <memory>
#include <vector>

#include "ostrel/com/typelib_model.h"

namespace ostrel::com::detail {

struct ParamPlan {
  enum class Pass : uint8_t {
    kValue,             // a number, text or interface of type `vt`, by value
    kVariant,           // a VARIANT by value
    kInterface,         // a pointer to the library's interface `iid`
    kReference,         // a pointer to a value of type `vt`: [in, out] or [out]
    kVariantReference,  // a pointer to a VARIANT: [in, out] or [out]
  };
  Pass pass = Pass::kValue;
  // The value's type: an enum travels as VT_I4, an interface as VT_UNKNOWN or VT_DISPATCH.
  VARTYPE vt = VT_EMPTY;
  bool optional = false;  // [optional] or [defaultvalue]: the caller may leave it out
  bool out_only = false;  // [out] without [in]: the callee does not read the value
  // With [defaultvalue]: the default as a value of `vt` (VT_EMPTY when none). The plan owns it;
  // a by-value parameter borrows it for the call, since a callee frees nothing it is given.
  VARIANT default_value{};
  bool has_default = false;
  GUID iid{};  // for kInterface
};

struct CallPlan {
  CallPlan() = default;
  CallPlan(const CallPlan&) = delete;
  CallPlan& operator=(const CallPlan&) = delete;
  ~CallPlan();

  // False when dispatch cannot make the call (another calling convention, a result other than
  // HRESULT, a type it does not pass); Invoke then refuses with DISP_E_BADVARTYPE.
  bool callable = false;
  std::vector<ParamPlan> params;  // the parameters a caller gives, in declaration order
  bool has_result = false;        // a last [out, retval] parameter
  VARTYPE result_vt = VT_EMPTY;   // its value's type (VT_VARIANT for a VARIANT*)
  bool any_named = false;         // whether any parameter has a name to be given by
  // The number of pointer arguments after `this` when every argument is a pointer (texts,
  // interfaces, references, the result's place) and there are at most kMaxDirectPointers of
  // them; -1 otherwise. Such a call goes straight through the slot, without libffi.
  static constexpr int kMaxDirectPointers = 4;
  int direct_pointers = -1;
  ffi_cif cif{};
  std::vector<ffi_type*> types;  // `this`, the parameters, the result's pointer
};

// The plan for `f`; `model` resolves the types that its parameters name.
std::unique_ptr<CallPlan> plan_call(const TypeLibraryModel& model,
                                    const TypeLibraryModel::Function& f);

// The libffi type of a value of `vt` as a parameter passes it (nullptr when none).
ffi_type* ffi_type_of(VARTYPE vt);

}  // namespace ostrel::com::detail
