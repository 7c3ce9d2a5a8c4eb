// How the control reaches the file-system service: created from the class identifier when
// a call finds none, renewed from the ProgID by the routines that open items.
#include "control/core/quorvane.h"
#include "ostrel/com/error.h"

namespace ostrel::control {

namespace {
// The automation runtime reports every failure to make the object as this one error.
[[noreturn]] void cannot_create() {
  throw com::ComError(CTL_E_CANTCREATEOBJECT, u"ActiveX component can't create object");
}
}  // namespace

fs::IFileSystem& Quorvane::service() {
  if (!FileService) {
    ComPtr<fs::IFileSystem> created;
    const HRESULT hr = CoCreateInstance(CLSID_FileSystemObject, nullptr, CLSCTX_INPROC_SERVER,
                                        fs::IFileSystem::iid, created.put_void());
    if (FAILED(hr) || !created) cannot_create();
    FileService = std::move(created);
  }
  return *FileService;
}

void Quorvane::RenewFileService() {
  // The class that the ProgID names, and its creation, from one read of the registry.
  ComPtr<IUnknown> object;
  HRESULT hr = OstrelCreateInstanceFromProgID(kFileSystemProgID, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IUnknown, object.put_void());
  if (FAILED(hr) || !object) cannot_create();
  ComPtr<fs::IFileSystem> fresh;
  hr = object.query(&fresh);
  if (FAILED(hr) || !fresh)
    throw com::ComError(E_NOINTERFACE, u"The object does not offer the file-system interface");
  object = nullptr;
  // The move stores the new object before the old one is released.
  FileService = std::move(fresh);
}

}  // namespace ostrel::control
