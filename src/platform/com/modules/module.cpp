// Module support: the class factories, lock count and load entry point of an in-process
// library, driven by the library's own description.
#include "ostrel/com/module.h"

#include <new>

#include "modules/module_registration.h"
#include "ostrel/com/single_interface.h"

namespace ostrel::com {
namespace {

class ModuleFactory final : public SingleInterfaceObject<IClassFactory> {
 public:
  ModuleFactory(ModuleDescription* module, const ClassEntry* entry)
      : module_(module), entry_(entry) {
    // A factory counts as a live object of its library: its CreateInstance runs the library's
    // code, so the library must stay loaded while anyone holds it.
    OstrelModuleLock(module_);
  }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return entry_->create(riid, object);
  }

  HRESULT LockServer(BOOL lock) override {
    if (lock)
      OstrelModuleLock(module_);
    else
      OstrelModuleUnlock(module_);
    return S_OK;
  }

 private:
  ~ModuleFactory() override { OstrelModuleUnlock(module_); }

  ModuleDescription* module_;
  const ClassEntry* entry_;
};

}  // namespace
}  // namespace ostrel::com

using ostrel::com::ModuleDescription;

extern "C" {

void OstrelModuleLock(ModuleDescription* module) {
  if (module) ++module->locks;
}

void OstrelModuleUnlock(ModuleDescription* module) {
  if (module) --module->locks;
}

HRESULT OstrelModuleGetClassObject(ModuleDescription* module, REFCLSID clsid, REFIID riid,
                                   void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!module) return E_INVALIDARG;
  for (size_t i = 0; i < module->class_count; ++i) {
    const ostrel::com::ClassEntry& entry = module->classes[i];
    if (!entry.clsid || *entry.clsid != clsid || !entry.create) continue;
    auto* factory = new (std::nothrow) ostrel::com::ModuleFactory(module, &entry);
    if (!factory) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT OstrelModuleCanUnloadNow(ModuleDescription* module) {
  if (!module) return E_INVALIDARG;
  return module->locks.load() == 0 ? S_OK : S_FALSE;
}

HRESULT OstrelModuleRegisterServer(ModuleDescription* module) {
  return ostrel::com::detail::register_module(module);
}

HRESULT OstrelModuleUnregisterServer(ModuleDescription* module) {
  return ostrel::com::detail::unregister_module(module);
}

BOOL OstrelModuleMain(ModuleDescription*, HMODULE, DWORD, void*) {
  // The runtime keeps no per-library state that a load or a thread notice must set up.
  return TRUE;
}

}  // extern "C"
