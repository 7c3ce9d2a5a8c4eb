// The real service the way a host gets it: the built service library registered, with its
// DllRegisterServer, into a registry file of a private folder, so that every creation and
// renewal of the control's service goes through the ProgID, the registry and the library's
// class factory. The benchmarks that time those paths (FileExist, the queries) use this.
#pragma once

#include <string>

namespace ostrel::bench {

// Points OSTREL_REGISTRY at `registry_file`, registers the service library there and enters
// an apartment. The library is the one of OSTREL_BUILD_DIR when that is set, else the one
// beside the program (bin/../lib), else the one of the build this program came from. Exits
// the program with a message when any of it fails.
void RegisterRealService(const std::string& registry_file);

}  // namespace ostrel::bench
