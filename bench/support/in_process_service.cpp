#include "support/in_process_service.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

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
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-bench-reg.XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  folder_ = pattern;
  const std::string registry = folder_ + "/registry.reg";
  {
    std::ofstream out(registry, std::ios::binary | std::ios::trunc);
    out << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_CLASSES_ROOT\\Scripting.FileSystemObject]\r\n@=\"Scripting."
           "FileSystemObject\"\r\n\r\n"
        << "[HKEY_CLASSES_ROOT\\Scripting.FileSystemObject\\CLSID]\r\n"
        << "@=\"{0D43FE01-F093-11CF-8940-00A0C9054228}\"\r\n\r\n";
    if (!out) throw std::runtime_error("cannot write " + registry);
  }
  setenv("OSTREL_REGISTRY", registry.c_str(), 1);
  com::check(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  com::ComPtr<IClassFactory> factory = com::ComPtr<IClassFactory>::adopt(new ServiceFactory());
  com::check(CoRegisterClassObject(CLSID_FileSystemObject, factory.get(), CLSCTX_INPROC_SERVER,
                                   REGCLS_MULTIPLEUSE, &cookie_));
}

InProcessService::~InProcessService() {
  if (cookie_) CoRevokeClassObject(cookie_);
  CoUninitialize();
  unlink((folder_ + "/registry.reg").c_str());
  rmdir(folder_.c_str());
}

}  // namespace ostrel::bench
