// Programmatic identifiers, looked up in the registry.
#include "ostrel/com/api.h"

extern "C" {

HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid) {
  if (!progid || !clsid) return E_INVALIDARG;
  *clsid = CLSID{};
  return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID, LPOLESTR* progid) {
  if (!progid) return E_INVALIDARG;
  *progid = nullptr;
  return REGDB_E_CLASSNOTREG;
}

}  // extern "C"
