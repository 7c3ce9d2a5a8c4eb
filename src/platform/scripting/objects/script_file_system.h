// The service object's side for scripts: IFileSystem3 (dual), ISupportErrorInfo and
// IProvideClassInfo, on the same object as the control's IOstrelFileSystem.
//
// The members both sides have (FileExists, FolderExists, GetFile, GetFolder, GetFileName, and
// CopyFile, CopyFolder, DeleteFile, DeleteFolder for a source without wildcards) are the
// control's own calls: one implementation, one trace line. Only the scripts' calls expand
// wildcards; the control's never do.
#pragma once

#include <string>
#include <utility>

#include "objects/dual_dispatch.h"
#include "objects/object.h"
#include "ostrel/com/ocidl.h"
#include "ostrel/scripting/scripting_objects.h"

namespace ostrel::scripting {

class ScriptFileSystem : public DispatchThrough<IFileSystem3, ScriptingType::kFileSystem>,
                         public ReportsErrorInfo,
                         public IProvideClassInfo {
 public:
  HRESULT get_Drives(IDriveCollection** drives) override;
  HRESULT BuildPath(BSTR path, BSTR name, BSTR* result) override;
  HRESULT GetDriveName(BSTR path, BSTR* result) override;
  HRESULT GetParentFolderName(BSTR path, BSTR* result) override;
  HRESULT GetFileName(BSTR pathspec, BSTR* result) override;
  HRESULT GetBaseName(BSTR path, BSTR* result) override;
  HRESULT GetExtensionName(BSTR path, BSTR* result) override;
  HRESULT GetAbsolutePathName(BSTR pathspec, BSTR* result) override;
  HRESULT GetTempName(BSTR* result) override;
  HRESULT DriveExists(BSTR drivespec, VARIANT_BOOL* exists) override;
  HRESULT FileExists(BSTR filespec, VARIANT_BOOL* exists) override;
  HRESULT FolderExists(BSTR folderspec, VARIANT_BOOL* exists) override;
  HRESULT GetDrive(BSTR drivespec, IDrive** drive) override;
  HRESULT GetFile(BSTR filespec, IFile** file) override;
  HRESULT GetFolder(BSTR folderspec, IFolder** folder) override;
  HRESULT GetSpecialFolder(LONG folderspec, IFolder** folder) override;
  HRESULT DeleteFile(BSTR filespec, VARIANT_BOOL force) override;
  HRESULT DeleteFolder(BSTR folderspec, VARIANT_BOOL force) override;
  HRESULT MoveFile(BSTR source, BSTR destination) override;
  HRESULT MoveFolder(BSTR source, BSTR destination) override;
  HRESULT CopyFile(BSTR source, BSTR destination, VARIANT_BOOL overwrite) override;
  HRESULT CopyFolder(BSTR source, BSTR destination, VARIANT_BOOL overwrite) override;
  HRESULT CreateFolder(BSTR foldername, IFolder** folder) override;
  HRESULT CreateTextFile(BSTR filename, VARIANT_BOOL overwrite, VARIANT_BOOL unicode,
                         ITextStream** stream) override;
  HRESULT OpenTextFile(BSTR filename, LONG iomode, VARIANT_BOOL create, LONG format,
                       ITextStream** stream) override;
  HRESULT GetStandardStream(LONG type, VARIANT_BOOL unicode, ITextStream** stream) override;
  HRESULT GetFileVersion(BSTR pathspec, BSTR* version) override;

  HRESULT GetClassInfo(ITypeInfo** info) override;

 protected:
  ~ScriptFileSystem() = default;
  // The same object's control side.
  virtual fs::IFileSystem& control() = 0;

  // The boundary of a member, as Object::guarded is for the control's.
  template <class Make, class Body>
  HRESULT guarded(TracedArguments<Make> arguments, Body&& body,
                  const char* method = __builtin_FUNCTION()) noexcept {
    ServiceCall call;
    const HRESULT status = com::boundary(kSource, IID_IFileSystem3, std::forward<Body>(body));
    com::trace::emit(com::trace::Channel::kService,
                     [&] { return service_call_text("", method, u"", arguments.make(), status); });
    return status;
  }
  template <class Body>
  HRESULT guarded(Body&& body, const char* method = __builtin_FUNCTION()) noexcept {
    return guarded(TracedArguments{[] { return std::string(); }}, std::forward<Body>(body), method);
  }
};

// The service object: the control's side `ControlSide` (an Object<fs::IFileSystem>) and the
// scripts' side, one identity.
template <class ControlSide>
class FileSystemObjectOf final : public ControlSide, public ScriptFileSystem {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IDispatch || riid == IID_IFileSystem3)
      *object = static_cast<IFileSystem3*>(this);
    else if (riid == IID_ISupportErrorInfo)
      *object = static_cast<ISupportErrorInfo*>(this);
    else if (riid == IID_IProvideClassInfo)
      *object = static_cast<IProvideClassInfo*>(this);
    else
      return ControlSide::QueryInterface(riid, object);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ControlSide::AddRef(); }
  ULONG Release() override { return ControlSide::Release(); }

 private:
  fs::IFileSystem& control() override { return *this; }
};

}  // namespace ostrel::scripting
