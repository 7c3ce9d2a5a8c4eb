// The failures that only text streams give, beside the service's own (errors.h).
#pragma once

#include "calls/errors.h"

namespace ostrel::scripting {

inline constexpr HRESULT kBadFileMode = static_cast<HRESULT>(0x800A0036);         // 54
inline constexpr HRESULT kDeviceIoError = static_cast<HRESULT>(0x800A0039);       // 57
inline constexpr HRESULT kInputPastEndOfFile = static_cast<HRESULT>(0x800A003E);  // 62

// Throws `code` with its description from the runtime's table: the three above, or any of the
// service's.
[[noreturn]] void fail_text(HRESULT code);
// Throws the failure of a read or write on a stream's file: EIO is 57, the rest as the
// service maps them for a file.
[[noreturn]] void fail_text_errno(int err);

}  // namespace ostrel::scripting
