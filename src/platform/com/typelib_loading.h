// Type libraries inside the runtime: loading by path, and the registration that a module's
// self-registration asks for.
#pragma once

#include <string>

#include "ostrel/com/ptr.h"
#include "ostrel/com/typelib.h"

namespace ostrel::com::detail {

// Loads the type library of a file (resource TYPELIB 1, or a bare type library); throws
// ComError with TYPE_E_CANTLOADLIBRARY, TYPE_E_INVDATAREAD or TYPE_E_UNSUPFORMAT.
ComPtr<ITypeLib> load_type_library(const std::string& path);

// Registers, or removes the registration of, the type library of the library file at
// `library_path`; throws ComError with the failure.
void register_type_library_of(const std::u16string& library_path);
void unregister_type_library_of(const std::u16string& library_path);

}  // namespace ostrel::com::detail
