// The platform's base interfaces, declared with its method order and identifiers.
#pragma once

#include "ostrel/com/types.h"

// Lays out the abstract interfaces through which objects and their callers meet, each with a
// constant identifier. All of them derive from IUnknown, so a caller holding one interface passes
// another's identifier to QueryInterface to reach it, and gives each reference back with Release.
// The order of the virtual methods is the binary contract: a caller built elsewhere picks a method
// by its position, so reordering or inserting one breaks it.
#define OSTREL_IID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  inline constexpr IID name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}

OSTREL_IID(GUID_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
OSTREL_IID(IID_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
// Reads as {00000000-0000-0000-C000-000000000046}: the first two tail bytes form the fourth group,
// the other six the last.
OSTREL_IID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
           0x46);
OSTREL_IID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
           0x46);
OSTREL_IID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
           0x46);
OSTREL_IID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1,
           0x19);
OSTREL_IID(IID_ICreateErrorInfo, 0x22F03340, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B,
           0xD1, 0x19);
OSTREL_IID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B,
           0xD1, 0x19);

struct ITypeInfo;

// Each interface names its identifier as `iid`, so generic code can ask for it.
struct IUnknown {
  // An interface that left this out would inherit its base's identifier, and generic code would
  // silently ask for the wrong interface.
  static constexpr const IID& iid = IID_IUnknown;
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Not virtual: a virtual destructor would take places in the method table and shift the methods
  // of the derived interfaces.
  ~IUnknown() = default;  // objects die through Release, never through delete
};

struct IClassFactory : IUnknown {
  static constexpr const IID& iid = IID_IClassFactory;
  // A non-null `outer` asks for aggregation, which the factory in module.cpp refuses.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

struct IDispatch : IUnknown {
  static constexpr const IID& iid = IID_IDispatch;
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                DISPID* ids) = 0;
  // Positional arguments stand in `params` last first: for f(1, 2), rgvarg[0] holds 2.
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepinfo, UINT* arg_error) = 0;

 protected:
  ~IDispatch() = default;
};

struct IErrorInfo : IUnknown {
  static constexpr const IID& iid = IID_IErrorInfo;
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* help_file) = 0;
  virtual HRESULT GetHelpContext(DWORD* help_context) = 0;

 protected:
  ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
  static constexpr const IID& iid = IID_ICreateErrorInfo;
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPOLESTR source) = 0;
  virtual HRESULT SetDescription(LPOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR help_file) = 0;
  virtual HRESULT SetHelpContext(DWORD help_context) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
  static constexpr const IID& iid = IID_ISupportErrorInfo;
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};
