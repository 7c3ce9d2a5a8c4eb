// The real service registered for this process only, as a class object under its class
// identifier; no registry of the user's is read or written (the ProgID's entry lives in a
// registry file in a temporary folder). The operations benchmarks use this: they time the
// clear and the copy, not the way to the service, and clear_tool, timed as a whole command,
// then loads no library and registers nothing on each run.
#pragma once

#include <string>

#include "ostrel/com/types.h"

namespace ostrel::bench {

// Registers the service's class object and points OSTREL_REGISTRY at a registry file of its
// own that maps the ProgID to it. Revokes both and removes the file when it goes.
class InProcessService {
 public:
  InProcessService();
  ~InProcessService();
  InProcessService(const InProcessService&) = delete;
  InProcessService& operator=(const InProcessService&) = delete;

 private:
  std::string folder_;
  DWORD cookie_ = 0;
};

}  // namespace ostrel::bench
