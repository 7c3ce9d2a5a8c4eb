// The reference counting every object of the service shares.
#pragma once

#include <atomic>

#include "ostrel/com/error.h"
#include "ostrel/com/module.h"
#include "ostrel/scripting/file_system_object.h"

namespace ostrel::scripting {

// One object answering IUnknown and `Interface`; it keeps the library loaded while it lives.
template <class Interface>
class Object : public Interface {
 public:
  Object() { OstrelModuleLock(&ScriptingModule()); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { OstrelModuleUnlock(&ScriptingModule()); }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == Interface::iid) {
      AddRef();
      *object = static_cast<Interface*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // The boundary of each method: a ComError becomes the status and the thread's error info.
  template <class Body>
  HRESULT guarded(Body&& body) noexcept {
    return com::boundary(u"Scripting.FileSystemObject", Interface::iid, std::forward<Body>(body));
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// Hands a new object to an out parameter (the object is born with one reference).
template <class Interface, class T>
void hand_out(T* object, Interface** out) {
  *out = object;
}

}  // namespace ostrel::scripting
