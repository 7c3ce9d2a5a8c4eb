/*
 * Answers both registration calls with a failure status alone: E_INVALIDARG for null, otherwise
 * E_NOTIMPL.
 */
#include "module_registration.h"

namespace ostrel::com::detail {

HRESULT register_module(ModuleDescription* module) {
  return module ? E_NOTIMPL : E_INVALIDARG;
}

HRESULT unregister_module(ModuleDescription* module) {
  return module ? E_NOTIMPL : E_INVALIDARG;
}

}  // namespace ostrel::com::detail
