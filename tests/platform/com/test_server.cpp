// A small in-process library for the runtime's tests, built on the runtime's module support.
// It records its load entry point's calls in the file named by OSTREL_TEST_SERVER_LOG.
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "ostrel/com/module.h"
#include "test_server.h"

// C linkage keeps the plain names a loader looks up, and default visibility exports them even when
// the build hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace ostrel::com;

namespace {

// Declared early because Object's constructor needs it, while its definition needs the class table
// that in turn names Object.
ModuleDescription& module();

class Object final : public ModuleObject<ITestServerObject> {
 public:
  Object() : ModuleObject(module()) {}
};

const ClassEntry kClasses[] = {{&CLSID_TestServer, create_object<Object>}};

// A null value name stands for the key's default value. The ProgID and CLSID keys refer to each
// other, so lookup works from either side.
const RegistryEntry kRegistry[] = {
    {u"CLSID\\" TEST_SERVER_CLSID_TEXT, nullptr, RegistryEntry::kString, u"Ostrel test server", 0},
    {u"CLSID\\" TEST_SERVER_CLSID_TEXT, u"Flags", RegistryEntry::kDword, nullptr, 5},
    {u"CLSID\\" TEST_SERVER_CLSID_TEXT u"\\InprocServer32", nullptr, RegistryEntry::kString,
     u"%MODULE%", 0},
    {u"CLSID\\" TEST_SERVER_CLSID_TEXT u"\\InprocServer32", u"ThreadingModel",
     RegistryEntry::kString, u"Apartment", 0},
    {u"CLSID\\" TEST_SERVER_CLSID_TEXT u"\\Control", nullptr, RegistryEntry::kKeyOnly, nullptr, 0},
    {u"CLSID\\" TEST_SERVER_CLSID_TEXT u"\\ProgID", nullptr, RegistryEntry::kString,
     TEST_SERVER_PROGID, 0},
    {TEST_SERVER_PROGID, nullptr, RegistryEntry::kString, u"Ostrel test server", 0},
    {TEST_SERVER_PROGID u"\\CLSID", nullptr, RegistryEntry::kString, TEST_SERVER_CLSID_TEXT, 0},
};

// Built on the first call, so the entry points share one description. The class count is written
// by hand and must follow kClasses when a class is added.
ModuleDescription& module() {
  static ModuleDescription description{kClasses, 1, kRegistry, std::size(kRegistry), false};
  return description;
}

// Appends and closes for each event, so lines from successive loads add up in order. Without the
// variable it does nothing.
void record(const char* event) {
  const char* log = std::getenv("OSTREL_TEST_SERVER_LOG");
  if (!log) return;
  if (FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%s\n", event);
    std::fclose(f);
  }
}

}  // namespace

// Records the event before the runtime handles it, so the line is written whatever
// OstrelModuleMain returns.
EXPORT BOOL DllMain(HMODULE instance, DWORD reason, void* reserved) {
  if (reason == DLL_PROCESS_ATTACH) record("attach");
  if (reason == DLL_PROCESS_DETACH) record("detach");
  return OstrelModuleMain(&module(), instance, reason, reserved);
}
EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return OstrelModuleGetClassObject(&module(), clsid, riid, object);
}
EXPORT HRESULT DllCanUnloadNow() {
  return OstrelModuleCanUnloadNow(&module());
}
EXPORT HRESULT DllRegisterServer() {
  return OstrelModuleRegisterServer(&module());
}
EXPORT HRESULT DllUnregisterServer() {
  return OstrelModuleUnregisterServer(&module());
}
