/*
 * Gives the control its COM identity, lifetime and late-bound calls. Creation makes an object with
 * one reference, queries it for the requested interface and drops the first reference. IDispatch
 * calls are forwarded to the type description that the constructor fetched; if that fetch failed,
 * the object still exists and those calls return the stored status.
 */
#include "automation/quorvane_object.h"

#include <new>

#include "automation/member_table.h"
#include "automation/module.h"
#include "automation/own_type_library.h"
#include "ostrel/quorvane/identifiers.h"

namespace ostrel::automation {

HRESULT QuorvaneObject::create(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  QuorvaneObject* created = nullptr;
  HRESULT hr = com::boundary(kSource, IID_IUnknown, [&] { created = new QuorvaneObject(); });
  if (FAILED(hr)) return hr;
  hr = created->QueryInterface(riid, object);
  // The object starts with one reference. On success the caller's reference remains; if the query
  // failed, this Release destroys the object.
  created->Release();
  return hr;
}

// dispatch_status_ is declared after dispatch_info_, so giving it an initialiser would overwrite
// the status written here.
QuorvaneObject::QuorvaneObject()
    : dispatch_info_(own_type_info(kAutomationTypeIndex, &dispatch_status_)) {
  OstrelModuleLock(&quorvane_module());
}

QuorvaneObject::~QuorvaneObject() {
  OstrelModuleUnlock(&quorvane_module());
}

// IUnknown must yield the same pointer on every query, so it shares the _Quorvane branch. Each
// cast selects the base whose function table the caller will use.
HRESULT QuorvaneObject::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  void* found = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID__Quorvane)
    found = static_cast<_Quorvane*>(this);
  else if (riid == IID_ISupportErrorInfo)
    found = static_cast<ISupportErrorInfo*>(this);
  else if (riid == IID_IProvideClassInfo)
    found = static_cast<IProvideClassInfo*>(this);
  else
    found = control_side_interface(riid);
  *object = found;
  if (!found) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG QuorvaneObject::AddRef() {
  return ++references_;
}

ULONG QuorvaneObject::Release() {
  // The count is kept in a local because no field can be read after the delete.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT QuorvaneObject::GetTypeInfoCount(UINT* count) {
  if (!count) return E_INVALIDARG;
  *count = 1;
  return S_OK;
}

HRESULT QuorvaneObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  if (!dispatch_info_) return dispatch_status_;
  // dispatch_info_ is borrowed from the process-wide library, so the caller needs a reference of
  // its own to release.
  dispatch_info_->AddRef();
  *info = dispatch_info_;
  return S_OK;
}

HRESULT QuorvaneObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!dispatch_info_) return dispatch_status_;
  return dispatch_info_->GetIDsOfNames(names, count, ids);
}

HRESULT QuorvaneObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!dispatch_info_) return dispatch_status_;
  // The type description calls through function-table positions, so it must get the _Quorvane base
  // and not the start of the object.
  return dispatch_info_->Invoke(static_cast<_Quorvane*>(this), id, flags, params, result, excepinfo,
                                arg_error);
}

HRESULT QuorvaneObject::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID__Quorvane ? S_OK : S_FALSE;
}

HRESULT QuorvaneObject::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  HRESULT status;
  ITypeInfo* class_info = own_type_info(kClassTypeIndex, &status);
  if (!class_info) return status;
  class_info->AddRef();
  *info = class_info;
  return S_OK;
}

// Only properties match: FileName gives 0x68030004, while FileCopy, a procedure, gives
// DISPID_UNKNOWN.
DISPID QuorvaneObject::property_dispid(std::u16string_view property_name) {
  for (const Member& m : kMembers)
    if (m.kind == MemberKind::kProperty && m.name == property_name) return m.id;
  return DISPID_UNKNOWN;
}

}  // namespace ostrel::automation
