#include "support/in_process_service.h"

#include <stdlib.h>

#include "ostrel/com/api.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/single_interface.h"
#include "ostrel/scripting/file_system_object.h"

namespace ostrel::bench {
namespace {

class ServiceFactory final : public com::SingleInterfaceObject<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return scripting::CreateFileSystem(riid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

InProcessService::InProcessService() {
  // The ProgID's entry is a file of the sources, read and never written: a run makes no
  // folder and writes no file.
  setenv("OSTREL_REGISTRY", OSTREL_BENCH_REGISTRY, 1);
  com::check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  com::ComPtr<IClassFactory> factory = com::ComPtr<IClassFactory>::adopt(new ServiceFactory());
  com::check(CoRegisterClassObject(CLSID_FileSystemObject, factory.get(), CLSCTX_INPROC_SERVER,
                                   REGCLS_MULTIPLEUSE, &cookie_));
}

InProcessService::~InProcessService() {
  if (cookie_) CoRevokeClassObject(cookie_);
  CoUninitialize();
}

}  // namespace ostrel::bench
