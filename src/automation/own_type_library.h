// The type library that this library file carries as its TYPELIB 1 resource, loaded once per
// process on first use and kept while the process runs.
#pragma once

#include "ostrel/com/typelib.h"

namespace ostrel::automation {

// The type library's description at `index` (0 _Quorvane, 1 Quorvane, 2 __Quorvane), without
// a new reference: it lives as long as the process. On failure returns nullptr and `status`
// gets the load's failure, whose description the thread's error info then holds.
ITypeInfo* own_type_info(UINT index, HRESULT* status);

inline constexpr UINT kAutomationTypeIndex = 0;
inline constexpr UINT kClassTypeIndex = 1;

}  // namespace ostrel::automation
