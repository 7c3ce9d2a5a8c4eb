// The machine's registry: the drop-in files (*.reg) of the system registry's folders, read in
// the order of their names, each laid over those before it. A file in a later folder replaces
// the file of the same name in an earlier one, so an administrator can override what a package
// ships by a file of its name in /etc.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "registry/registry_overlay.h"

namespace ostrel::com::registry::detail {

// The drop-ins' keys, re-read when a folder or a file changes; an empty hive where there are
// none. Throws ComError(E_ACCESSDENIED) naming a file or folder that is refused,
// ComError(REGDB_E_READREGDB) naming one that cannot be read or parsed.
// `setting` is OSTREL_SYSTEM_REGISTRY as the caller read it (null: unset), `now` the caller's
// reading of CLOCK_MONOTONIC_COARSE in nanoseconds. `fresh_until`, where given, receives the
// clock reading until which the same setting is sure to get this very hive again (0: the next
// look may read the folders again).
std::shared_ptr<const LayeredHive> system_hive(const char* setting, long long now,
                                               long long* fresh_until = nullptr);

// The folders that `setting` (OSTREL_SYSTEM_REGISTRY, null when unset) names, as
// system_folders() gives them.
std::vector<std::string> system_folders_for(const char* setting);

}  // namespace ostrel::com::registry::detail
