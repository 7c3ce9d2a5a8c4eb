// IUnknown for an object that answers IUnknown and one interface besides: the identity and
// reference count that most of the runtime's objects, and most objects of its users, share.
#pragma once

#include <atomic>

#include "ostrel/com/hresult.h"
#include "ostrel/com/unknwn.h"

namespace ostrel::com {

// An object answering IUnknown and `Interface` (named by `Interface::iid`), both with the
// same pointer. It is born with one reference, which its creator owns; the last Release
// deletes it through the virtual destructor, so a class built on this one keeps whatever its
// own destructor does (a module unlock, a count of live objects).
template <class Interface>
class SingleInterfaceObject : public Interface {
 public:
  SingleInterfaceObject(const SingleInterfaceObject&) = delete;
  SingleInterfaceObject& operator=(const SingleInterfaceObject&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == Interface::iid) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Whoever adds a reference already holds one, so the increment orders nothing.
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Each release publishes the holder's writes, and the last one takes them all in before the
  // destructor runs on whichever thread let go last.
  ULONG Release() override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

 protected:
  SingleInterfaceObject() = default;
  virtual ~SingleInterfaceObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace ostrel::com
