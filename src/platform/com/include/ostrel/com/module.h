// Module support: what an in-process library hands the runtime so that its five entry points
// need no logic of their own. A library describes its classes and its registration data once;
// each entry point passes that description and its own arguments to the runtime.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

#include "ostrel/com/api.h"
#include "ostrel/com/single_interface.h"

namespace ostrel::com {

// Creates one object of a class and queries it for `riid`.
using CreateInstanceFn = HRESULT (*)(REFIID riid, void** object);

struct ClassEntry {
  const CLSID* clsid;
  CreateInstanceFn create;
};

// One registry value written by registration and removed again by unregistration.
// `key` is relative to HKEY_CLASSES_ROOT, `name` nullptr is the key's default value.
// In `text`, "%MODULE%" stands for the library's absolute path.
struct RegistryEntry {
  enum Kind { kString, kDword, kKeyOnly };
  const char16_t* key;
  const char16_t* name;
  Kind kind;
  const char16_t* text;
  DWORD number;
};

struct ModuleDescription {
  const ClassEntry* classes;
  size_t class_count;
  const RegistryEntry* registry;
  size_t registry_count;
  bool register_typelib;       // register the library's TYPELIB 1 resource as well
  std::atomic<long> locks{0};  // live objects plus LockServer locks
};

}  // namespace ostrel::com

extern "C" {
// Every object of a module counts itself with these while it lives.
OSTREL_COM_API void OstrelModuleLock(ostrel::com::ModuleDescription* module);
OSTREL_COM_API void OstrelModuleUnlock(ostrel::com::ModuleDescription* module);

OSTREL_COM_API HRESULT OstrelModuleGetClassObject(ostrel::com::ModuleDescription* module,
                                                  REFCLSID clsid, REFIID riid, void** object);
OSTREL_COM_API HRESULT OstrelModuleCanUnloadNow(ostrel::com::ModuleDescription* module);
OSTREL_COM_API HRESULT OstrelModuleRegisterServer(ostrel::com::ModuleDescription* module);
OSTREL_COM_API HRESULT OstrelModuleUnregisterServer(ostrel::com::ModuleDescription* module);
OSTREL_COM_API BOOL OstrelModuleMain(ostrel::com::ModuleDescription* module, HMODULE instance,
                                     DWORD reason, void* reserved);
}

namespace ostrel::com {

// An object of one of a module's classes, answering IUnknown and `Interface`. It holds its
// module while it lives, so the library is not unloaded under it.
template <class Interface>
class ModuleObject : public SingleInterfaceObject<Interface> {
 protected:
  explicit ModuleObject(ModuleDescription& module) : module_(module) { OstrelModuleLock(&module_); }
  ~ModuleObject() override { OstrelModuleUnlock(&module_); }

 private:
  ModuleDescription& module_;
};

// The CreateInstanceFn of a class whose objects are `Object`s, made with no arguments.
template <class Object>
HRESULT create_object(REFIID riid, void** object) {
  auto* created = new (std::nothrow) Object;
  if (!created) return E_OUTOFMEMORY;
  const HRESULT hr = created->QueryInterface(riid, object);
  created->Release();
  return hr;
}

}  // namespace ostrel::com
