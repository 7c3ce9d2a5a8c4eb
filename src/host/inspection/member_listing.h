// The members of a type library's interfaces, one line each, for people looking for a name.
#pragma once

#include <string>

#include "ostrel/com/typelib.h"

namespace ostrel::host {

// For every interface or dispatch interface of `library` that has functions: a heading line
// with its name, then one line per function: name, kind ("property get", "property put",
// "method"), signature as a caller sees it ("VARIANT ShowSizeFile()", "void FileName(BSTR)")
// and dispatch identifier, in the order of the type information.
std::string list_members(ITypeLib* library);

}  // namespace ostrel::host
