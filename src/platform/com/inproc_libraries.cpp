// In-process libraries named by the registry's InprocServer32 values.
#include "class_objects.h"
#include "guid_text.h"
#include "ostrel/com/error.h"

namespace ostrel::com::detail {

HRESULT library_class_object(REFCLSID clsid, REFIID, void** object) {
  *object = nullptr;
  return set_error_info(REGDB_E_CLASSNOTREG, u"Class " + guid_text(clsid) + u" is not registered",
                        u"ostrel-com");
}

void free_unused_libraries() {}

}  // namespace ostrel::com::detail
