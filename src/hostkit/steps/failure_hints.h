// The hints the host adds to a failure so its user knows what to do next.
#pragma once

#include <string>
#include <string_view>

#include "libraries/member_catalog.h"
#include "ostrel/com/types.h"

namespace ostrel::hostkit {

// "did you mean FName?" for a name the control does not know; empty when no member is close.
std::string unknown_name_hint(std::u16string_view name, const MemberCatalog& catalog);

// "FileExist is a method and has no put" for a put on a member that takes none.
std::string no_put_hint(std::u16string_view name, const MemberCatalog::Member& member);

// For a member that failed with `status`: when the control could not create its file-system
// service because the service is not registered, the line that registers it; else empty.
std::string service_registration_hint(HRESULT status);

}  // namespace ostrel::hostkit
