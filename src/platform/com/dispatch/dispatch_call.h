// One call through type-library dispatch: the caller's arguments matched to the declared
// parameters, converted, passed to the function-table slot through its planned libffi call
// interface, and the by-reference values and the result handed back.
#pragma once

#include "typelib/dispatch_plan.h"

namespace ostrel::com::detail {

using SlotFunction = void (*)();

// Calls `slot` of `instance` as `plan` says with the arguments of `params`. `put` says that
// the function is a property put, whose value comes named DISPID_PROPERTYPUT. Besides S_OK:
// - DISP_E_BADPARAMCOUNT: more arguments than parameters, a put without any, or a required one
//   left out when no argument is named;
// - DISP_E_PARAMNOTFOUND: a put's value not named DISPID_PROPERTYPUT (*arg_error = 0), a
//   name that is no parameter or one given twice (*arg_error = that argument's index in
//   rgvarg), or a required parameter left out among named arguments;
// - DISP_E_NONAMEDARGS: named arguments for a function whose parameters have no names;
// - DISP_E_TYPEMISMATCH: an argument that cannot become its parameter's type (*arg_error = its
//   index in rgvarg, which holds the arguments last first);
// - DISP_E_EXCEPTION: the member ran and failed, with its code and error info in excepinfo.
// Everything but the last is found before the member runs, and nothing the caller owns is
// changed then. By-reference arguments (VT_BYREF) get the member's values back whether it
// succeeded or failed; a value given for a by-reference parameter is passed as a copy.
HRESULT invoke_planned(const CallPlan& plan, bool put, SlotFunction slot, void* instance,
                       const DISPPARAMS& params, VARIANT* result, EXCEPINFO* excepinfo,
                       UINT* arg_error);

}  // namespace ostrel::com::detail
