// Where the runtime keeps the registry, so the host can say which file a failure is about.
#pragma once

#include <string>

namespace ostrel::host {

// $OSTREL_REGISTRY, else ${XDG_DATA_HOME:-$HOME/.local/share}/ostrel/registry.reg.
std::string registry_location();

}  // namespace ostrel::host
