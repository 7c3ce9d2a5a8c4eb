// The trace's line for one call of type-library dispatch.
#pragma once

#include <string>

#include "ostrel/com/typelib_model.h"

namespace ostrel::com::detail {

// "Invoke FName() = "a.txt"", "Invoke put FileName("a.txt") done",
// "Invoke DelFolder() failed: 0x800A0046 Permission denied". `function` is the one called
// (nullptr when none was found, and the identifier stands for its name); `returns_value` says
// whether it hands back a value in `result`.
std::string invoke_trace_text(const TypeLibraryModel::Function* function, bool returns_value,
                              MEMBERID id, const DISPPARAMS* params, const VARIANT* result,
                              HRESULT status, const EXCEPINFO* excepinfo);

}  // namespace ostrel::com::detail
