// The collections that scripts get: a folder's Files and SubFolders, and the Drives.
//
// Count and Item list afresh at every call (a file made after the collection was got is
// counted); _NewEnum lists once, and its enumerator keeps that list, so deleting what it
// hands out while enumerating is safe. Item takes a name (Drives: a letter, "X:" or "X:\").
// They are objects of their own, apart from the control's collections, which are snapshots
// indexed by number.
#pragma once

#include <memory>

#include "objects/dual_dispatch.h"
#include "objects/object.h"
#include "ostrel/com/enumerator.h"
#include "ostrel/scripting/scripting_objects.h"
#include "paths/held_folders.h"

namespace ostrel::scripting {

template <>
inline constexpr std::string_view traced_kind<IFileCollection> = "Files";
template <>
inline constexpr std::string_view traced_kind<IFolderCollection> = "SubFolders";
template <>
inline constexpr std::string_view traced_kind<IDriveCollection> = "Drives";

// A collection's one dual interface, with ISupportErrorInfo beside it.
template <class Dual, ScriptingType kType>
class ScriptCollection : public Object<Dual>, public ReportsErrorInfo {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IDispatch)
      *object = static_cast<Dual*>(this);
    else if (riid == IID_ISupportErrorInfo)
      *object = static_cast<ISupportErrorInfo*>(this);
    else
      return Object<Dual>::QueryInterface(riid, object);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return Object<Dual>::AddRef(); }
  ULONG Release() override { return Object<Dual>::Release(); }

  HRESULT GetTypeInfoCount(UINT* count) override { return dispatch::type_info_count(count); }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    return dispatch::type_info(kType, index, info);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return dispatch::ids_of_names(kType, riid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepinfo, UINT* arg_error) override {
    return dispatch::invoke(kType, static_cast<Dual*>(this), id, riid, flags, params, result,
                            excepinfo, arg_error);
  }
};

class ScriptFiles final : public ScriptCollection<IFileCollection, ScriptingType::kFileCollection> {
 public:
  explicit ScriptFiles(std::shared_ptr<DirHandle> folder) : folder_(std::move(folder)) {}
  HRESULT get_Item(VARIANT key, IFile** file) override;
  HRESULT get__NewEnum(IUnknown** enumerator) override;
  HRESULT get_Count(LONG* count) override;

 private:
  std::u16string traced_subject() const override;
  std::shared_ptr<DirHandle> folder_;
};

class ScriptFolders final
    : public ScriptCollection<IFolderCollection, ScriptingType::kFolderCollection> {
 public:
  explicit ScriptFolders(std::shared_ptr<DirHandle> folder) : folder_(std::move(folder)) {}
  HRESULT Add(BSTR name, IFolder** folder) override;
  HRESULT get_Item(VARIANT key, IFolder** folder) override;
  HRESULT get__NewEnum(IUnknown** enumerator) override;
  HRESULT get_Count(LONG* count) override;

 private:
  std::u16string traced_subject() const override;
  std::shared_ptr<DirHandle> folder_;
};

class ScriptDrives final
    : public ScriptCollection<IDriveCollection, ScriptingType::kDriveCollection> {
 public:
  HRESULT get_Item(VARIANT key, IDrive** drive) override;
  HRESULT get__NewEnum(IUnknown** enumerator) override;
  HRESULT get_Count(LONG* count) override;
};

// The letter that a drive's text names ("c", "c:", "c:\", "c:/", either case), upper
// case; 0 for text of another form.
char drive_letter_of(std::u16string_view spec);

}  // namespace ostrel::scripting
