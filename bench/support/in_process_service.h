// The real service registered for this process only, as a class object under its class
// identifier; no registry of the user's is read or written (the ProgID's entry lives in a
// registry file of the sources, service_progid.reg). The operations and size benchmarks use
// this: they time the members, not the way to the service, and the tools timed as whole
// commands then load no library and register nothing on each run.
#pragma once

#include "ostrel/com/types.h"

namespace ostrel::bench {

// Registers the service's class object and points OSTREL_REGISTRY at the registry file that
// maps the ProgID to it. Revokes the class object when it goes.
class InProcessService {
 public:
  InProcessService();
  ~InProcessService();
  InProcessService(const InProcessService&) = delete;
  InProcessService& operator=(const InProcessService&) = delete;

 private:
  DWORD cookie_ = 0;
};

}  // namespace ostrel::bench
