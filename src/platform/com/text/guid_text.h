// GUIDs as the registry and the string calls write them.
#pragma once

#include <string>
#include <string_view>

#include "ostrel/com/types.h"

namespace ostrel::com::detail {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in capitals.
std::u16string guid_text(REFGUID guid);
// Reads that form, hex digits in either case; nothing else around it.
bool parse_guid(std::u16string_view text, GUID& guid);

}  // namespace ostrel::com::detail
