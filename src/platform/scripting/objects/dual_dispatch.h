// IDispatch and ISupportErrorInfo for the service's dual interfaces: the late-bound calls go
// through the type library's description of the interface, which calls the same functions of
// the table by their positions.
#pragma once

#include "ostrel/com/typelib.h"
#include "ostrel/scripting/type_information.h"

namespace ostrel::scripting {

// IDispatch's members for an object whose interface `type` describes, `self` being the
// object as that interface.
namespace dispatch {

inline HRESULT type_info_count(UINT* count) {
  if (!count) return E_INVALIDARG;
  *count = 1;
  return S_OK;
}

inline HRESULT type_info(ScriptingType type, UINT index, ITypeInfo** info) {
  if (!info) return E_INVALIDARG;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  HRESULT status;
  ITypeInfo* found = scripting_type_info(type, &status);
  if (!found) return status;
  found->AddRef();
  *info = found;
  return S_OK;
}

inline HRESULT ids_of_names(ScriptingType type, REFIID riid, LPOLESTR* names, UINT count,
                            DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  HRESULT status;
  ITypeInfo* info = scripting_type_info(type, &status);
  return info ? info->GetIDsOfNames(names, count, ids) : status;
}

inline HRESULT invoke(ScriptingType type, void* self, DISPID id, REFIID riid, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  HRESULT status;
  ITypeInfo* info = scripting_type_info(type, &status);
  if (!info) return status;
  return info->Invoke(self, id, flags, params, result, excepinfo, arg_error);
}

}  // namespace dispatch

// `Dual`'s IDispatch members over its description `kType`; IUnknown is the object's.
template <class Dual, ScriptingType kType>
class DispatchThrough : public Dual {
 public:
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

 protected:
  ~DispatchThrough() = default;
};

// Every interface of an object of the service reports its failures through the thread's
// error info: S_OK for each interface that the object answers.
class ReportsErrorInfo : public ISupportErrorInfo {
 public:
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    IUnknown* answered = nullptr;
    if (FAILED(QueryInterface(riid, reinterpret_cast<void**>(&answered)))) return S_FALSE;
    answered->Release();
    return S_OK;
  }

 protected:
  ~ReportsErrorInfo() = default;
};

}  // namespace ostrel::scripting
