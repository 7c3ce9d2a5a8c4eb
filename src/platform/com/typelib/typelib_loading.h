// Type libraries inside the runtime: loading by path, and the registration that a module's
// self-registration asks for.
#pragma once

#include <new>
#include <string>

#include "ostrel/com/error.h"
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

// The boundary of the runtime's type-library calls: a ComError becomes its code and the
// thread's error info, under the runtime's name and ITypeLib. Nothing escapes.
template <class Body>
HRESULT type_library_call(Body&& body) noexcept {
  constexpr char16_t kSource[] = u"ostrel-com";
  try {
    body();
    return S_OK;
  } catch (const ComError& e) {
    return set_error_info(e.code(), e.description(), kSource, IID_ITypeLib);
  } catch (const std::bad_alloc&) {
    return set_error_info(E_OUTOFMEMORY, describe_status(E_OUTOFMEMORY), kSource, IID_ITypeLib);
  } catch (...) {
    return set_error_info(E_UNEXPECTED, describe_status(E_UNEXPECTED), kSource, IID_ITypeLib);
  }
}

}  // namespace ostrel::com::detail
