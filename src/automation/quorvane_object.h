// QuorvaneObject: the control as a component. It gives control::Quorvane its identity
// (IUnknown over every interface), its dual automation interface _Quorvane, error info and
// class info; the container interfaces come from the control's side.
//
// Each function of _Quorvane is the boundary of one C++ member: it runs the member and turns
// a failure into the member's status with the thread's error info; around a member that can
// run the host's code it also keeps the control alive. IDispatch goes through
// the type library, which calls those same functions by their function-table positions.
#pragma once

#include <atomic>
#include <string_view>
#include <utility>

#include "control/core/quorvane.h"
#include "ostrel/com/error.h"
#include "ostrel/com/ptr.h"
#include "ostrel/com/stretch.h"
#include "ostrel/com/typelib.h"
#include "ostrel/quorvane/quorvane.h"

namespace ostrel::automation {

class QuorvaneObject final : public control::Quorvane,
                             public _Quorvane,
                             public ISupportErrorInfo,
                             public IProvideClassInfo {
 public:
  // The class entry's creation: a new instance queried for `riid`.
  static HRESULT create(REFIID riid, void** object);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDispatch, through the type description of _Quorvane
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepinfo, UINT* arg_error) override;

  // _Quorvane, in the order of the member table
  HRESULT get_FolderName(BSTR* value) override { return get(value, &Quorvane::get_FolderName); }
  HRESULT put_FolderName(BSTR vNew_FolderName) override {
    return put(vNew_FolderName, &Quorvane::put_FolderName);
  }
  HRESULT get_FileName(BSTR* value) override { return get(value, &Quorvane::get_FileName); }
  HRESULT put_FileName(BSTR vNew_FileName) override {
    return put(vNew_FileName, &Quorvane::put_FileName);
  }
  HRESULT get_FileCopyReceiver(BSTR* value) override {
    return get(value, &Quorvane::get_FileCopyReceiver);
  }
  HRESULT put_FileCopyReceiver(BSTR vNew_FileCopyReceiver) override {
    return put(vNew_FileCopyReceiver, &Quorvane::put_FileCopyReceiver);
  }
  HRESULT get_FolderCopyReceiver(BSTR* value) override {
    return get(value, &Quorvane::get_FolderCopyReceiver);
  }
  HRESULT put_FolderCopyReceiver(BSTR vNew_FolderCopyReceiver) override {
    return put(vNew_FolderCopyReceiver, &Quorvane::put_FolderCopyReceiver);
  }
  HRESULT get_FileMoveReceiver(BSTR* value) override {
    return get(value, &Quorvane::get_FileMoveReceiver);
  }
  HRESULT put_FileMoveReceiver(BSTR vNew_FileMoveReceiver) override {
    return put(vNew_FileMoveReceiver, &Quorvane::put_FileMoveReceiver);
  }
  HRESULT get_FolderMoveReceiver(BSTR* value) override {
    return get(value, &Quorvane::get_FolderMoveReceiver);
  }
  HRESULT put_FolderMoveReceiver(BSTR vNew_FolderMoveReceiver) override {
    return put(vNew_FolderMoveReceiver, &Quorvane::put_FolderMoveReceiver);
  }
  HRESULT ShowSizeFile(VARIANT* result) override { return call(result, &Quorvane::ShowSizeFile); }
  HRESULT ShowSizeFolder(VARIANT* result) override {
    return call(result, &Quorvane::ShowSizeFolder);
  }
  HRESULT FileType(VARIANT* result) override { return call(result, &Quorvane::FileType); }
  HRESULT FolderType(VARIANT* result) override { return call(result, &Quorvane::FolderType); }
  HRESULT FileAttributesNumber(VARIANT* result) override {
    return call(result, &Quorvane::FileAttributesNumber);
  }
  HRESULT FileAttributesName(VARIANT* result) override {
    return call(result, &Quorvane::FileAttributesName);
  }
  HRESULT FolderAttributes(VARIANT* result) override {
    return call(result, &Quorvane::FolderAttributes);
  }
  HRESULT FileBt(VARIANT* result) override { return call(result, &Quorvane::FileBt); }
  HRESULT FolderBt(VARIANT* result) override { return call(result, &Quorvane::FolderBt); }
  HRESULT FName(VARIANT* result) override { return call(result, &Quorvane::FName); }
  HRESULT FileExist(VARIANT* result) override { return call(result, &Quorvane::FileExist); }
  HRESULT FolderExist(VARIANT* result) override { return call(result, &Quorvane::FolderExist); }
  HRESULT DataCreated(VARIANT* result) override { return call(result, &Quorvane::DataCreated); }
  HRESULT DataLastAccessed(VARIANT* result) override {
    return call(result, &Quorvane::DataLastAccessed);
  }
  HRESULT DateLastModified(VARIANT* result) override {
    return call(result, &Quorvane::DateLastModified);
  }
  HRESULT DelAttributesAll(VARIANT* result) override {
    return call(result, &Quorvane::DelAttributesAll);
  }
  HRESULT InstallAttributesArchive(VARIANT* result) override {
    return call(result, &Quorvane::InstallAttributesArchive);
  }
  HRESULT InstallAttributesReadonly(VARIANT* result) override {
    return call(result, &Quorvane::InstallAttributesReadonly);
  }
  HRESULT InstallAttributesHidden(VARIANT* result) override {
    return call(result, &Quorvane::InstallAttributesHidden);
  }
  HRESULT InstallAttributesSystem(VARIANT* result) override {
    return call(result, &Quorvane::InstallAttributesSystem);
  }
  HRESULT DelAttributesArchive(VARIANT* result) override {
    return call(result, &Quorvane::DelAttributesArchive);
  }
  HRESULT DelAttributesReadonly(VARIANT* result) override {
    return call(result, &Quorvane::DelAttributesReadonly);
  }
  HRESULT DelAttributesHidden(VARIANT* result) override {
    return call(result, &Quorvane::DelAttributesHidden);
  }
  HRESULT DelAttributesSystem(VARIANT* result) override {
    return call(result, &Quorvane::DelAttributesSystem);
  }
  HRESULT DelFile(VARIANT* result) override { return call(result, &Quorvane::DelFile); }
  HRESULT DelFolder(VARIANT* result) override { return call(result, &Quorvane::DelFolder); }
  HRESULT FileCopy() override { return run(&Quorvane::FileCopy); }
  HRESULT FolderCopy() override { return run(&Quorvane::FolderCopy); }
  HRESULT FileMove() override { return run(&Quorvane::FileMove); }
  HRESULT FolderMove() override { return run(&Quorvane::FolderMove); }
  HRESULT FolderDateCreated(VARIANT* result) override {
    return call(result, &Quorvane::FolderDateCreated);
  }
  HRESULT FolderDateLastAccessed(VARIANT* result) override {
    return call(result, &Quorvane::FolderDateLastAccessed);
  }
  HRESULT DriveFolder(VARIANT* result) override { return call(result, &Quorvane::DriveFolder); }
  HRESULT DriveFile(VARIANT* result) override { return call(result, &Quorvane::DriveFile); }

  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
  // IProvideClassInfo
  HRESULT GetClassInfo(ITypeInfo** info) override;

 protected:
  DISPID property_dispid(std::u16string_view property_name) override;

 private:
  QuorvaneObject();
  ~QuorvaneObject() override;

  // A get only copies a text out and never reaches the host, so it needs no reference of its
  // own (see kept_alive_boundary).
  template <class Get>
  HRESULT get(BSTR* value, Get member) {
    return com::boundary(kSource, IID__Quorvane, [&] {
      if (!value) throw com::ComError(E_POINTER, u"No place for the value");
      *value = nullptr;
      *value = (this->*member)().detach();
    });
  }
  template <class Put>
  HRESULT put(BSTR text, Put member) {
    return kept_alive_boundary([&] { (this->*member)(text); });
  }
  template <class Method>
  HRESULT call(VARIANT* result, Method member) {
    return kept_alive_boundary([&] {
      if (!result) throw com::ComError(E_POINTER, u"No place for the result");
      VariantInit(result);
      (this->*member)().move_to(result);
    });
  }
  template <class Procedure>
  HRESULT run(Procedure member) {
    return kept_alive_boundary([&] { (this->*member)(); });
  }

  // The boundary of a member that can run the host's code before it returns: a change notice
  // to the host's sinks, a message box, the event pump of the tree clear (where the host's
  // timers and handlers run). The host may release its last reference to the control there,
  // so the call holds one of its own until the member has finished and its status is made;
  // the control then goes as the call returns. The host's code runs again once the member has
  // returned, so a stretch that the member's pumps began ends with it (ostrel/com/stretch.h).
  template <class Body>
  HRESULT kept_alive_boundary(Body&& body) {
    const com::ComPtr<_Quorvane> held(this);
    const HRESULT status = com::boundary(kSource, IID__Quorvane, std::forward<Body>(body));
    OstrelEndStretch();
    return status;
  }

  static constexpr std::u16string_view kSource = u"Ostrel.Quorvane";

  std::atomic<ULONG> references_{1};
  ITypeInfo* dispatch_info_;  // owned by the process-wide type library
  HRESULT dispatch_status_;
};

}  // namespace ostrel::automation
