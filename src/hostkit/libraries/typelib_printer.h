// A type library written out as IDL-like text: the library's attributes, then each type
// description with its attributes, and for interfaces every function with its dispatch
// identifier, kind and signature.
#pragma once

#include <string>

#include "ostrel/com/typelib.h"

namespace ostrel::hostkit {

std::string describe_type_library(ITypeLib* library);

// A type as IDL writes it: "BSTR", "VARIANT*", "IDispatch*", a user-defined type's name.
std::string type_text(ITypeInfo* info, const TYPEDESC& type);

// A constant as the outputs show it: a number or Boolean as its text (`1`, `False`), a text
// quoted (`"none"`).
std::string constant_text(const VARIANT& value);

// A parameter's default value as the outputs show it (`1`, `False`, `"none"`), or "" when it
// has none.
std::string default_value_text(const ELEMDESC& param);

// One function as the library's text shows it: "[id(0x6003000A)] HRESULT ShowSizeFile(...);".
std::string describe_function(ITypeInfo* info, const FUNCDESC& desc);

}  // namespace ostrel::hostkit
