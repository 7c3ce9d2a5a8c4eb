// What every member of the service's objects does with its arguments: reads a text argument
// (a null BSTR is the empty text), refuses a missing out-pointer, and hands a text out.
#pragma once

#include <string_view>

#include "calls/errors.h"
#include "ostrel/com/bstr.h"

namespace ostrel::scripting {

inline std::u16string_view text_of(BSTR text) {
  return {text ? text : u"", SysStringLen(text)};
}

// Fails with E_POINTER where the caller gave no place for the result.
template <class T>
void require(T* out) {
  if (!out) fail(E_POINTER);
}

// Puts a copy of `text` in `*out` (E_POINTER where there is no `out`; E_OUTOFMEMORY where the
// copy cannot be made).
inline void put_text(std::u16string_view text, BSTR* out) {
  require(out);
  *out = com::Bstr(text).detach();
}

}  // namespace ostrel::scripting
