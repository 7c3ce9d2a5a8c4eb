// The look-up of a programmatic identifier that also hands out the registry it was made in, so
// that a creation from the identifier loads its library from that very registry.
#pragma once

#include <memory>
#include <string_view>

#include "ostrel/com/registry.h"

namespace ostrel::com::detail {

// The class that `name` names, from a snapshot of the registry taken now, which `hive`
// receives: CO_E_CLASSSTRING for text that is no programmatic identifier, REGDB_E_CLASSNOTREG
// for one the registry does not name, the registry's failure to be read reported; error info
// set on failure, as CLSIDFromProgID sets it.
HRESULT clsid_from_progid(std::u16string_view name, CLSID* clsid,
                          std::shared_ptr<const registry::Hive>& hive);

}  // namespace ostrel::com::detail
