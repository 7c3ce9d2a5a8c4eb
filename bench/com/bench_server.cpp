// The smallest in-process library the creation benchmark can load through the registry.
#include "ostrel/com/module.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace ostrel::com;

namespace {

OSTREL_IID(CLSID_BenchServer, 0x7B3C2D1E, 0x0F4A, 0x4B5C, 0x9D, 0x8E, 0x7F, 0x60, 0x51, 0x42, 0x33,
           0x24);

// Declared ahead of its definition because Object's constructor calls it, while the description it
// returns refers to kClasses, which in turn needs Object complete.
ModuleDescription& module();

class Object final : public ModuleObject<IUnknown> {
 public:
  Object() : ModuleObject(module()) {}
};

const ClassEntry kClasses[] = {{&CLSID_BenchServer, create_object<Object>}};

ModuleDescription& module() {
  // Built on the first call and shared from then on, so both exports and each Object work on the
  // same description. The 1 is the length of kClasses and has to grow with it.
  static ModuleDescription description{kClasses, 1, nullptr, 0, false};
  return description;
}

}  // namespace

EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return OstrelModuleGetClassObject(&module(), clsid, riid, object);
}
EXPORT HRESULT DllCanUnloadNow() {
  return OstrelModuleCanUnloadNow(&module());
}
