// Members whose bodies are not built yet. Each fails with E_NOTIMPL, never with a made-up
// answer; a section goes away when its subsystem's own files define the members.
#include "control/quorvane.h"
#include "ostrel/com/error.h"

namespace ostrel::control {
namespace {
[[noreturn]] void not_built() {
  throw com::ComError(E_NOTIMPL, u"Not implemented");
}
}  // namespace


}  // namespace ostrel::control
