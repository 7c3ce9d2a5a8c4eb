// What every object of the service shares: its count, its hold on the library, its boundary.
#pragma once

#include <string>
#include <utility>

#include "calls/errors.h"
#include "objects/service_trace.h"
#include "ostrel/com/error.h"
#include "ostrel/com/module.h"
#include "ostrel/com/single_interface.h"
#include "ostrel/com/trace.h"
#include "ostrel/scripting/file_system_object.h"
#include "paths/held_folders.h"

namespace ostrel::scripting {

// One object answering IUnknown and `Interface`; it keeps the library loaded while it lives.
template <class Interface>
class Object : public com::SingleInterfaceObject<Interface> {
 public:
  Object() { OstrelModuleLock(&ScriptingModule()); }
  ~Object() override { OstrelModuleUnlock(&ScriptingModule()); }

 protected:
  // The boundary of each method: a ComError becomes the status and the thread's error info.
  // The method is one service call: the folder descriptors it reaches stay pinned until it
  // returns. The trace writes the call there, named by the method that `guarded` is called
  // from (the compiler fills `method` in), with the object's path and the status.
  template <class Body>
  HRESULT guarded(Body&& body, const char* method = __builtin_FUNCTION()) noexcept {
    return guarded(TracedArguments{[] { return std::string(); }}, std::forward<Body>(body), method);
  }
  // The same for a method whose arguments the trace shows, such as traced(path).
  template <class Make, class Body>
  HRESULT guarded(TracedArguments<Make> arguments, Body&& body,
                  const char* method = __builtin_FUNCTION()) noexcept {
    ServiceCall call;
    // kSource, not the literal: a view of a char16_t literal is measured a character at a time
    // at every call.
    const HRESULT status = com::boundary(kSource, Interface::iid, std::forward<Body>(body));
    com::trace::emit(com::trace::Channel::kService, [&] {
      return service_call_text(traced_kind<Interface>, method, traced_subject(), arguments.make(),
                               status);
    });
    return status;
  }

  // The path that the trace shows first in each call of this object; none for the service
  // object, whose methods take their paths as arguments.
  virtual std::u16string traced_subject() const { return {}; }
};

// Hands a new object to an out parameter (the object is born with one reference).
template <class Interface, class T>
void hand_out(T* object, Interface** out) {
  *out = object;
}

}  // namespace ostrel::scripting
