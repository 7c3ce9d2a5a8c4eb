// The words for a function's invoke kind, from one table, in the spelling each output uses:
// "property get" in member listings, "propget" in the library's text (nullptr for a method,
// which has no attribute there), "get" in the workbench's invoke panel.
#pragma once

#include "ostrel/com/typelib.h"

namespace ostrel::hostkit {

const char* invoke_kind_word(INVOKEKIND kind);
const char* invoke_kind_attribute(INVOKEKIND kind);
const char* invoke_kind_short_word(INVOKEKIND kind);

}  // namespace ostrel::hostkit
