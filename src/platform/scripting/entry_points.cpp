// The five entry points of ostrel-scripting.so; the runtime's module support does the work.
#include "ostrel/com/module.h"
#include "ostrel/scripting/file_system_object.h"

// C linkage keeps each name unmangled, so a loader can find it by its plain name; default
// visibility exports it even when the library is built with hidden symbols.
#define OSTREL_ENTRY extern "C" __attribute__((visibility("default")))

using ostrel::scripting::ScriptingModule;

// ScriptingModule() must yield an lvalue, since its address is passed on here.
OSTREL_ENTRY HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return OstrelModuleGetClassObject(&ScriptingModule(), clsid, riid, object);
}

OSTREL_ENTRY HRESULT DllCanUnloadNow() {
  return OstrelModuleCanUnloadNow(&ScriptingModule());
}

OSTREL_ENTRY HRESULT DllRegisterServer() {
  return OstrelModuleRegisterServer(&ScriptingModule());
}

OSTREL_ENTRY HRESULT DllUnregisterServer() {
  return OstrelModuleUnregisterServer(&ScriptingModule());
}

OSTREL_ENTRY BOOL DllMain(HMODULE instance, DWORD reason, void* reserved) {
  return OstrelModuleMain(&ScriptingModule(), instance, reason, reserved);
}
