// The entry points of Quorvane.ocx. Each hands its call, unchanged, to the runtime's module
// support with the library's description; the library adds no logic of its own.
#include "automation/module.h"

#define OSTREL_ENTRY extern "C" __attribute__((visibility("default")))

using ostrel::automation::quorvane_module;

OSTREL_ENTRY HRESULT DllRegisterServer() {
  return OstrelModuleRegisterServer(&quorvane_module());
}

OSTREL_ENTRY HRESULT DllUnregisterServer() {
  return OstrelModuleUnregisterServer(&quorvane_module());
}

OSTREL_ENTRY HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return OstrelModuleGetClassObject(&quorvane_module(), clsid, riid, object);
}

OSTREL_ENTRY HRESULT DllCanUnloadNow() {
  return OstrelModuleCanUnloadNow(&quorvane_module());
}

OSTREL_ENTRY BOOL DllMain(HMODULE instance, DWORD reason, void* reserved) {
  return OstrelModuleMain(&quorvane_module(), instance, reason, reserved);
}
