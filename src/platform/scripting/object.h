// What every object of the service shares: its count, its hold on the library, its boundary.
#pragma once

#include <utility>

#include "held_folders.h"
#include "ostrel/com/error.h"
#include "ostrel/com/module.h"
#include "ostrel/com/single_interface.h"
#include "ostrel/scripting/file_system_object.h"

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
  // returns.
  template <class Body>
  HRESULT guarded(Body&& body) noexcept {
    ServiceCall call;
    return com::boundary(u"Scripting.FileSystemObject", Interface::iid, std::forward<Body>(body));
  }
};

// Hands a new object to an out parameter (the object is born with one reference).
template <class Interface, class T>
void hand_out(T* object, Interface** out) {
  *out = object;
}

}  // namespace ostrel::scripting
